#include "core/Position.h"

#include <locale.h>

#include <cstdio>
#include <cstring>

namespace tw {
namespace {

// Numbers are read and written with a full stop whatever locale Qt picked
// up from the environment; uselocale only affects the calling thread.
locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

class CLocaleScope {
 public:
  CLocaleScope() : old_(cLocale() ? uselocale(cLocale()) : static_cast<locale_t>(0)) {}
  ~CLocaleScope() {
    if (old_) uselocale(old_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t old_;
};

constexpr char kTag[] = "$GPGGA";

std::string letterNumber(char letter, float value) {
  CLocaleScope c;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%c %f", letter, static_cast<double>(value));
  return buf;
}

std::string numberLetter(float value, char letter) {
  CLocaleScope c;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f %c", static_cast<double>(value), letter);
  return buf;
}

}  // namespace

void Position::scanSentence(const char* chunk, size_t count) {
  if (!chunk || count == 0) return;
  if (count > kMaxChunk) count = kMaxChunk;
  if (!memmem(chunk, count, kTag, sizeof kTag - 1)) return;

  char text[kMaxChunk + 1];
  std::memcpy(text, chunk, count);
  text[count] = '\0';

  float la = 0, lo = 0;
  char ns = 0, ew = 0;
  int satellites = 0;
  int n;
  {
    CLocaleScope c;
    n = std::sscanf(text, "%*[^,],%*f,%f,%c,%f,%c,%*[^,],%d,", &la, &ns, &lo, &ew, &satellites);
  }
  // sscanf stores in order and stops at the first mismatch; keep exactly
  // what it converted.
  if (n >= 1) lat_.store(la);
  if (n >= 2) nsdir_.store(ns);
  if (n >= 3) lon_.store(lo);
  if (n >= 4) ewdir_.store(ew);
}

std::string Position::getLatitude() const { return letterNumber(nsdir_.load(), lat_.load()); }
std::string Position::getLongitude() const { return letterNumber(ewdir_.load(), lon_.load()); }
std::string Position::positionAsString() const { return getLatitude() + ' ' + getLongitude(); }
std::string Position::windowLatitude() const { return numberLetter(lat_.load(), nsdir_.load()); }
std::string Position::windowLongitude() const { return numberLetter(lon_.load(), ewdir_.load()); }

void Position::wake() {
  lat_.store(0);
  lon_.store(0);
  ewdir_.store('E');
  nsdir_.store('N');
}

void Position::resetForStart() {
  lat_.store(0);
  lon_.store(0);
}

void Position::resetForStop() { wake(); }

}  // namespace tw
