#pragma once
// Deterministic contents for the kill-while-saving tests: generation g of a
// log and of a preferences payload. Shared by the saver program and the test
// that checks what it left behind.
#include <cstdio>
#include <string>
#include <vector>

#include "core/NetworkRecord.h"
#include "core/Value.h"

namespace tw::hardening {

// Large enough that one save takes measurable time.
inline constexpr int kLogEntries = 2000;

inline NetworkRecord logEntry(int gen, int i) {
  char mac[18];
  std::snprintf(mac, sizeof mac, "00:1A:%02X:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF, gen & 0xFF);
  NetworkRecord r;
  r.set(key::signal, Value::integer((gen + i) % 90));
  r.set(key::maxsig, Value::integer((gen + i) % 90 + 5));
  r.set(key::noise, Value::integer(0));
  r.set(key::network, Value::string(i % 5 ? "Managed" : "Ad-hoc"));
  r.set(key::channel, Value::integer(1 + i % 11));
  r.set(key::mac, Value::string(mac));
  r.set(key::date, Value::date(1055592300.0 + gen * 60 + i));
  r.set(key::wep, Value::string(i % 2 ? "YES" : "NO"));
  r.set(key::vendor, Value::string("unknown"));
  r.set(key::ssid, Value::string("net <" + std::to_string(i) + "> & gen " + std::to_string(gen)));
  r.set(key::latitude, Value::string("N 4807.038086"));
  r.set(key::longitude, Value::string("E 1131.000000"));
  r.set(key::comments, Value::string("generation " + std::to_string(gen)));
  return r;
}

// The entry count changes with the generation, so a file cut short or mixed
// from two generations cannot pass for either.
inline std::vector<NetworkRecord> logGeneration(int gen) {
  std::vector<NetworkRecord> out;
  int n = kLogEntries + gen % 7;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(logEntry(gen, i));
  return out;
}

inline Value prefsPayload(int gen) {
  Array items;
  int n = kLogEntries + gen % 7;
  items.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) items.push_back(Value::string("item " + std::to_string(i) + " of generation " + std::to_string(gen)));
  return Value::array(std::move(items));
}

inline const char kPayloadKey[] = "payload";
inline const char kGenerationKey[] = "generation";

}  // namespace tw::hardening
