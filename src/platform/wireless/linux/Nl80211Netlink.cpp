// The kernel side of the nl80211 source, over libnl-genl-3.
#include <linux/nl80211.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>

#include "platform/wireless/linux/Nl80211Source.h"

namespace tw {
namespace {

// Shared between request() and the libnl callbacks below, which get it as their void pointer. It
// lives on request()'s stack, so the callbacks may only run during that call.
struct Collect {
  std::function<void(const uint8_t*, size_t)> onMessage;
  int err = 1;  // >0 while waiting, 0 done, <0 errno
};

// Hands over the whole message, netlink header included. The bytes belong to msg, so a receiver
// has to parse or copy them before returning. Requests that only need a status pass no receiver.
int onValid(nl_msg* msg, void* arg) {
  auto* c = static_cast<Collect*>(arg);
  nlmsghdr* h = nlmsg_hdr(msg);
  if (c->onMessage) c->onMessage(reinterpret_cast<const uint8_t*>(h), h->nlmsg_len);
  return NL_OK;
}
// The end of a dump. Other requests end with an acknowledgement, in onAck().
int onFinish(nl_msg*, void* arg) {
  static_cast<Collect*>(arg)->err = 0;
  return NL_SKIP;
}
int onAck(nl_msg*, void* arg) {
  static_cast<Collect*>(arg)->err = 0;
  return NL_STOP;
}
int onError(sockaddr_nl*, nlmsgerr* e, void* arg) {
  // The kernel reports a negative errno. Anything else becomes -EIO, so err cannot stay positive
  // and keep request() waiting.
  static_cast<Collect*>(arg)->err = e->error < 0 ? e->error : -EIO;
  return NL_STOP;
}

// Sends requests over sock_ and listens for scan events on events_. Neither the sockets nor buf_
// are locked, so calls must come from one thread at a time. open() has to succeed before the
// requests can work, and triggerScan() comes before waitScanDone().
class NetlinkBackend : public Nl80211Backend {
 public:
  ~NetlinkBackend() override {
    if (events_) nl_socket_free(events_);
    if (sock_) nl_socket_free(sock_);
  }

  bool open() override {
    // A second call does not connect again; it reports whether the first one found the nl80211
    // family.
    if (sock_) return family_ >= 0;
    sock_ = nl_socket_alloc();
    if (!sock_) return false;
    if (genl_connect(sock_) < 0) return false;
    // Never let a silent kernel hold the worker for long.
    timeval tv{2, 0};
    setsockopt(nl_socket_get_fd(sock_), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    family_ = genl_ctrl_resolve(sock_, "nl80211");
    if (family_ < 0) return false;
    openEvents();
    return true;
  }

  std::vector<InterfaceEntry> interfaces() override {
    std::vector<InterfaceEntry> out;
    request(NL80211_CMD_GET_INTERFACE, NLM_F_DUMP, 0, [&](const uint8_t* d, size_t n) {
      if (auto i = parseInterfaceMessage(d, n)) out.push_back(std::move(*i));
    });
    return out;
  }

  // An empty list means the dump worked and held no usable entry; nullopt means the request
  // failed. interfaces() and dumpSurvey() make no such difference and return whatever was parsed.
  std::optional<std::vector<BssEntry>> dumpScan(uint32_t ifindex) override {
    std::vector<BssEntry> out;
    int rc = request(NL80211_CMD_GET_SCAN, NLM_F_DUMP, ifindex, [&](const uint8_t* d, size_t n) {
      if (auto e = parseBssMessage(d, n)) out.push_back(std::move(*e));
    });
    if (rc < 0) return std::nullopt;
    return out;
  }

  std::vector<SurveyEntry> dumpSurvey(uint32_t ifindex) override {
    std::vector<SurveyEntry> out;
    request(NL80211_CMD_GET_SURVEY, NLM_F_DUMP, ifindex, [&](const uint8_t* d, size_t n) {
      if (auto s = parseSurveyMessage(d, n)) out.push_back(*s);
    });
    return out;
  }

  // Gives 1 if the interface exists, 0 if the answer is -ENODEV, and another negative errno if the
  // question could not be settled.
  int hasInterface(uint32_t ifindex) override {
    int rc = request(NL80211_CMD_GET_INTERFACE, 0, ifindex, nullptr);
    return rc == 0 ? 1 : rc == -ENODEV ? 0 : rc;
  }

  // A result of 0 means the kernel accepted the scan, not that it finished. The queue is emptied
  // first, or an old event would end the next waitScanDone() at once.
  int triggerScan(uint32_t ifindex) override {
    drainEvents();  // what is left over belongs to earlier scans
    return request(NL80211_CMD_TRIGGER_SCAN, 0, ifindex, nullptr, triggerScanAttributes(ifindex));
  }

  int waitScanDone(uint32_t ifindex, int timeoutMs) override {
    if (!events_) return -EOPNOTSUPP;
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // Reads before it polls, since the event may already be queued.
      if (int r = readEvents(ifindex); r >= 0) return r;
      // The remaining time is worked out on each round because poll() also wakes for other
      // interfaces' events and for signals. With a timeout of 5000 ms and a wake-up after 1200,
      // 3800 are left.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0) return -ETIMEDOUT;
      pollfd p{nl_socket_get_fd(events_), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return -EOPNOTSUPP;
    }
  }

 private:
  // A second socket on the "scan" multicast group hears when scans end. The
  // source falls back to a fixed wait without it.
  void openEvents() {
    int group = genl_ctrl_resolve_grp(sock_, "nl80211", "scan");
    if (group < 0) return;
    events_ = nl_socket_alloc();
    // Non-blocking mode is needed because readEvents() reads until nothing is left. If any step
    // fails, events_ goes back to null, which waitScanDone() checks.
    if (!events_ || genl_connect(events_) < 0 || nl_socket_add_membership(events_, group) < 0 ||
        nl_socket_set_nonblocking(events_) < 0) {
      if (events_) nl_socket_free(events_);
      events_ = nullptr;
    }
  }

  // 1 when the interface has fresh results, 0 when its scan was aborted,
  // -EAGAIN when nothing about it is queued.
  int readEvents(uint32_t ifindex) {
    // The whole queue is read even after a match, so the latest event wins: an abort followed by
    // fresh results gives 1.
    int found = -EAGAIN;
    for (;;) {
      ssize_t n = recv(nl_socket_get_fd(events_), buf_, sizeof buf_, 0);
      if (n <= 0) return found;  // nothing more queued (or an overrun: the next poll tells)
      int left = static_cast<int>(n);
      // One datagram can hold several messages; nlmsg_next() lowers left as it steps through them.
      for (auto* h = reinterpret_cast<nlmsghdr*>(buf_); nlmsg_ok(h, left); h = nlmsg_next(h, &left)) {
        auto ev = parseScanEventMessage(reinterpret_cast<const uint8_t*>(h), h->nlmsg_len);
        if (ev && ev->ifindex == ifindex) found = ev->kind == ScanEvent::Kind::Results ? 1 : 0;
      }
    }
  }

  void drainEvents() {
    // The index only affects the return value, which is ignored here; events of all interfaces are
    // consumed.
    if (events_) readEvents(0);
  }

  // Sends one request and reads its replies; 0 or a negative errno. attrs,
  // when given, are the whole attribute part (the interface index included).
  int request(uint8_t cmd, int flags, uint32_t ifindex, std::function<void(const uint8_t*, size_t)> each,
              const std::vector<uint8_t>& attrs = {}) {
    if (!sock_ || family_ < 0) return -ENODEV;
    nl_msg* msg = nlmsg_alloc();
    if (!msg) return -ENOMEM;
    nl_cb* cb = nl_cb_alloc(NL_CB_DEFAULT);
    if (!cb) {
      nlmsg_free(msg);
      return -ENOMEM;
    }
    Collect c{std::move(each)};
    int rc = 0;
    bool built = genlmsg_put(msg, NL_AUTO_PORT, NL_AUTO_SEQ, family_, 0, flags, cmd, 0) != nullptr;
    // Ready-made attributes take the place of the interface index. With neither, as in
    // interfaces(), the request names no interface.
    if (built && !attrs.empty())
      built = nlmsg_append(msg, const_cast<uint8_t*>(attrs.data()), attrs.size(), NLMSG_ALIGNTO) == 0;
    else if (built && ifindex)
      built = nla_put_u32(msg, NL80211_ATTR_IFINDEX, ifindex) == 0;
    if (!built) {
      rc = -ENOBUFS;
    } else {
      nl_cb_set(cb, NL_CB_VALID, NL_CB_CUSTOM, onValid, &c);
      nl_cb_set(cb, NL_CB_FINISH, NL_CB_CUSTOM, onFinish, &c);
      nl_cb_set(cb, NL_CB_ACK, NL_CB_CUSTOM, onAck, &c);
      nl_cb_err(cb, NL_CB_CUSTOM, onError, &c);
      // A dump closes with its own end message. Other commands need this flag, as a successful one
      // might otherwise send nothing to end the loop below.
      if (!(flags & NLM_F_DUMP)) nlmsg_hdr(msg)->nlmsg_flags |= NLM_F_ACK;
      if (nl_send_auto(sock_, msg) < 0) {
        rc = -EIO;
      } else {
        // One receive may bring only part of a dump, so reading goes on until a callback sets err
        // to 0 or a negative value.
        while (c.err > 0) {
          int r = nl_recvmsgs(sock_, cb);
          // An errno already stored by onError() is kept.
          if (r < 0 && c.err > 0) c.err = -EIO;  // timeout or a broken socket
        }
        rc = c.err;
      }
    }
    nl_cb_put(cb);
    nlmsg_free(msg);
    return rc;
  }

  nl_sock* sock_ = nullptr;
  nl_sock* events_ = nullptr;
  int family_ = -1;
  // Aligned because received bytes are read in place as nlmsghdr.
  alignas(nlmsghdr) uint8_t buf_[16384];
};

}  // namespace

// The backend comes back unopened; until open() succeeds, its requests end with -ENODEV.
std::unique_ptr<Nl80211Backend> makeNetlinkBackend() { return std::make_unique<NetlinkBackend>(); }

}  // namespace tw
