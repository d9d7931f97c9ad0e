#pragma once
// The one loop that keeps a link to the broker, for the publisher and the
// collecting source alike: a new client for each attempt (so nothing the
// library queued for a dead connection goes out again behind our back), TLS
// and credentials from the link, a broker's refusal told apart from no
// broker, a connect that never answers given up after 10 s, and attempts
// spaced by a back-off that doubles up to its limit and starts again once
// the broker takes us. Its owner adds what it does with a live link.
#include <chrono>
#include <memory>
#include <string>

#include "platform/mqtt/MqttLink.h"

struct mosquitto;
struct mosquitto_message;

namespace tw {

struct MqttBackoff {
  std::chrono::milliseconds initial{500}, max{5000};
};

class MqttSession {
 public:
  using clock = std::chrono::steady_clock;

  // What the owner does; all on the thread that calls run(), the library's
  // callbacks included (they come from inside its loop).
  class Owner {
   public:
    virtual bool stopping() = 0;
    // Until the next attempt: returns at `until`, or earlier when woken.
    virtual void waitUntil(clock::time_point until) = 0;
    // The state may have changed (connected(), error(), or the owner's own).
    virtual void report() = 0;
    virtual void eachPass() {}  // first thing in each pass of the loop
    virtual void accepted(mosquitto*) {}  // the broker's CONNACK said yes
    virtual void subscribed(int /*count*/, const int* /*granted*/) {}
    virtual void received(const mosquitto_message&) {}
    virtual void published(int /*mid*/) {}
    virtual void beforeLoop(mosquitto*) {}  // while connected, before each turn of the library's loop
    virtual void afterLoop() {}             // after each turn, connected or not
    virtual void up() {}                    // an attempt connected
    // An attempt ended, with why; refused when the broker said no (a
    // refusal stands until it takes us; other failures say nothing of it).
    virtual void down(const std::string& /*why*/, bool /*refused*/) {}

   protected:
    ~Owner() = default;
  };

  // keepSession: with a client id, the broker keeps the subscription and
  // what it queued while the link was down.
  MqttSession(const MqttLink& link, MqttBackoff backoff, bool keepSession, Owner& owner);
  ~MqttSession();
  MqttSession(const MqttSession&) = delete;
  MqttSession& operator=(const MqttSession&) = delete;

  // Until the owner is stopping; a live link is closed on the way out.
  void run();
  // From the owner's hooks: ends the attempt; refused when it is the broker's no.
  void fail(std::string why, bool refused = false);
  bool connected() const;              // this attempt's CONNACK said yes
  const std::string& error() const { return error_; }  // the last failure; "" once connected
  // The wait before the attempt after the last failure.
  std::chrono::milliseconds retryDelay() const { return delay_; }

 private:
  struct Attempt;
  void connect();
  void drop(std::string why);

  const MqttLink& link_;
  MqttBackoff backoff_;
  bool keepSession_;
  Owner& owner_;
  std::unique_ptr<Attempt> attempt_;
  std::chrono::milliseconds retry_, delay_{0};
  clock::time_point nextAttempt_;
  std::string error_;
};

}  // namespace tw
