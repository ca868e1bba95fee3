// The areas of ZARVO.AR as the Area Manager holds them while it runs: the
// file open through the record-file layer (an old headerless file converted
// first), a summary of every area in file order, which is tag order, the
// numbers the areas take as boards, the place and the names of new areas,
// and the copy of the file in the previous release's layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/area_record.h"

// What the Area Manager keeps of each area besides the record on disk.
struct AreaSummary {
    std::string tag;
    std::string comment;
    std::string jamBase;
    std::uint16_t boardCode = 0;
    std::uint8_t reserved110 = 0;
    std::uint16_t hudsonBoard = 0;
    std::uint16_t options = 0;
    std::uint16_t originAka = 0;
    std::uint32_t groups = 0;
};
using AreaSummaries = std::vector<AreaSummary>;

AreaSummary makeAreaSummary(const AreaRecord& record);

enum class AreaFileOpen {
    Opened,
    Converted,  // an old headerless file, rewritten in the current layout
    Refused,    // shown; nothing was touched
};

// Opens ZARVO.AR and sets openAreas. A file the record-file layer refuses is
// converted only when it is an old headerless file (no header text, whole
// 768-byte records); any other refusal is reported and leaves it as it is.
AreaFileOpen openAreaFile();
// Closes it and clears openAreas; false when the layer reports a failure.
bool closeAreaFile();

// Reads every record of the open file (at most MAX_AREAS) with the load-time
// repairs; a record whose export list had to be sorted is written back at
// once. False, shown, when a record cannot be read or written.
bool loadAreaSummaries(AreaSummaries& summaries);

// Fills usedNumberMap: the recovery, bad and duplicate boards, the Hudson
// boards of the areas and then the board codes of areas without one. In the
// summaries a Hudson board above 200 and a board code whose number is taken
// become 0, and an area with a Hudson board keeps no board code.
void markUsedNumbers(AreaSummaries& summaries);

// Where an area with `tag` belongs among the other areas than `except` (-1
// for a new area): the index it takes once it is out of the list.
int sortedAreaPlace(const AreaSummaries& summaries, std::string_view tag, int except);
bool areaTagInUse(const AreaSummaries& summaries, std::string_view tag, int except);
// Tells the user which tags more than one area holds (each of them refuses
// an edit until it is the only one); nothing when every tag is unique.
void reportDuplicateAreaTags(const AreaSummaries& summaries);

// The JAM base of a new area under the defaults' JAM directory, named after
// the tag and counted up while another area has it. The bare directory when
// the tag has no letters or digits or every name is taken, which the check
// of the area then refuses.
std::string newAreaJamBase(const AreaSummaries& summaries, std::string_view directory, std::string_view tag);
// The same with the bases that are taken given as they are.
std::string newAreaJamBase(const std::vector<std::string>& taken, std::string_view directory, std::string_view tag);

// Writes ZARVO.AR of the 1.02 directory of the configuration, when one is
// set, from the open file: 830-byte records behind the previous release's
// header. Refusals and failures are shown.
void writePreviousReleaseAreas();
