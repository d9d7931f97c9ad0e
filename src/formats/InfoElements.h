#pragma once
// What a beacon's or probe response's information elements say about the
// network: its security suites, channel width and centre, generation, WPS,
// load, country and whether it hides its name. A pure function of bytes;
// a cut, lying or repeated element never reads past the bytes and gives
// what it holds (the first of a repeated element counts). An element whose
// length its kind cannot have is malformed: counted, and read no further.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/Bss.h"

namespace tw {

// capability: the fixed field's bits (the privacy bit tells WEP from Open);
// frequency: the MHz the BSS was heard on, 0 when unknown (the centre
// frequency's band then follows the elements).
WirelessInfo decodeElements(std::span<const uint8_t> ies, uint16_t capability, uint32_t frequency);

// The name of an element this decoder reads ("HT operation"); "" for others.
// ext is the extension id of an element with id 255, else 0.
std::string_view elementName(uint8_t id, uint8_t ext = 0);

// Fills entry.info from entry.ies, entry.capability and entry.frequency.
void decodeEntry(BssEntry& entry);

// The number of elements a run of bytes holds, the last one counted even
// when it is cut (for the benchmarks' elements per second).
size_t countElements(std::span<const uint8_t> ies);

}  // namespace tw
