// The item types of menus and forms (low 11 bits of an item's typeFlags)
// and the flags above them; the field editor filters and checks typed text
// by the same types.
#pragma once

#include <cstdint>

constexpr std::uint16_t FIELD_TEXT = 1;
constexpr std::uint16_t FIELD_WORD = 2;
constexpr std::uint16_t FIELD_LETTERS = 3;
constexpr std::uint16_t FIELD_LETTERS_STAR = 4;
constexpr std::uint16_t FIELD_PATH = 6;
constexpr std::uint16_t FIELD_PATH_FILE = 7;
constexpr std::uint16_t FIELD_NUMBER = 8;
constexpr std::uint16_t FIELD_NUMBER_MIN1 = 9;
constexpr std::uint16_t FIELD_LONG = 10;
constexpr std::uint16_t FIELD_JAM_BASE = 11;
constexpr std::uint16_t FIELD_TOGGLE = 12;
constexpr std::uint16_t FIELD_CHOICE = 13;
constexpr std::uint16_t FIELD_FLAGS = 14;
constexpr std::uint16_t FIELD_NODE = 16;
constexpr std::uint16_t FIELD_CONFIG_FILE = 19;
constexpr std::uint16_t FIELD_PACK_RULE = 20;
constexpr std::uint16_t FIELD_DATE = 22;
constexpr std::uint16_t FIELD_CALL = 24;
constexpr std::uint16_t FIELD_CALL_DATA = 25;
constexpr std::uint16_t FIELD_CALL_INDEX = 26;
constexpr std::uint16_t FIELD_SUBMENU = 32;
constexpr std::uint16_t FIELD_SELECT = 33;
constexpr std::uint16_t FIELD_EMAIL = 48;
constexpr std::uint16_t FIELD_EXPORT_LIST = 256;

constexpr std::uint16_t FIELD_TYPE_MASK = 0x07FF;
constexpr std::uint16_t FIELD_DISPLAY_ONLY = 0x8000;
constexpr std::uint16_t FIELD_UPPER = 0x4000;
constexpr std::uint16_t FIELD_KEEP_TEXT = 0x2000;
constexpr std::uint16_t FIELD_LONG_NAMES = 0x1000;
constexpr std::uint16_t FIELD_CONTROL_CHARS = 0x0800;

constexpr std::uint16_t fieldType(std::uint16_t typeFlags) { return typeFlags & FIELD_TYPE_MASK; }
