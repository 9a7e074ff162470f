/*
 * Turns Mac key codes and Unicode characters into X key syms. Key codes are looked up in a
 * constant table, while code points are mapped by rule. The functions keep no state, so they can
 * be called in any order, and a missing counterpart is reported as an empty result rather than a
 * default key.
 */
#include "platform/linux/x11/MacKeyCodeKeysyms.h"

#include <X11/keysym.h>

#include <algorithm>
#include <iterator>

namespace quillonix::platform::linux_desktop {
namespace {

struct KeyCodeKeysym {
    std::uint16_t keyCode;
    unsigned long keysym;
};

// Codes of the ANSI layout, by key position; the key sym is what that key
// types without shift on a US keyboard.
constexpr KeyCodeKeysym table[] = {
    {0, XK_a},           {1, XK_s},          {2, XK_d},            {3, XK_f},           {4, XK_h},
    {5, XK_g},           {6, XK_z},          {7, XK_x},            {8, XK_c},           {9, XK_v},
    {11, XK_b},          {12, XK_q},         {13, XK_w},           {14, XK_e},          {15, XK_r},
    {16, XK_y},          {17, XK_t},         {18, XK_1},           {19, XK_2},          {20, XK_3},
    {21, XK_4},          {22, XK_6},         {23, XK_5},           {24, XK_equal},      {25, XK_9},
    {26, XK_7},          {27, XK_minus},     {28, XK_8},           {29, XK_0},          {30, XK_bracketright},
    {31, XK_o},          {32, XK_u},         {33, XK_bracketleft}, {34, XK_i},          {35, XK_p},
    {36, XK_Return},     {37, XK_l},         {38, XK_j},           {39, XK_apostrophe}, {40, XK_k},
    {41, XK_semicolon},  {42, XK_backslash}, {43, XK_comma},       {44, XK_slash},      {45, XK_n},
    {46, XK_m},          {47, XK_period},    {48, XK_Tab},         {49, XK_space},      {50, XK_grave},
    {51, XK_BackSpace},  {53, XK_Escape},
    // Modifiers: command and control are both Control on Linux.
    {54, XK_Control_R},  {55, XK_Control_L}, {56, XK_Shift_L},     {57, XK_Caps_Lock},  {58, XK_Alt_L},
    {59, XK_Control_L},  {60, XK_Shift_R},   {61, XK_Alt_R},       {62, XK_Control_R},
    // Keypad.
    {65, XK_KP_Decimal}, {67, XK_KP_Multiply}, {69, XK_KP_Add},    {71, XK_Clear},      {75, XK_KP_Divide},
    {76, XK_KP_Enter},   {78, XK_KP_Subtract}, {81, XK_KP_Equal},  {82, XK_KP_0},       {83, XK_KP_1},
    {84, XK_KP_2},       {85, XK_KP_3},      {86, XK_KP_4},        {87, XK_KP_5},       {88, XK_KP_6},
    {89, XK_KP_7},       {91, XK_KP_8},      {92, XK_KP_9},
    // Function keys.
    {122, XK_F1},        {120, XK_F2},       {99, XK_F3},          {118, XK_F4},        {96, XK_F5},
    {97, XK_F6},         {98, XK_F7},        {100, XK_F8},         {101, XK_F9},        {109, XK_F10},
    {103, XK_F11},       {111, XK_F12},      {105, XK_F13},        {107, XK_F14},       {113, XK_F15},
    {106, XK_F16},       {64, XK_F17},       {79, XK_F18},         {80, XK_F19},        {90, XK_F20},
    // Navigation. The help key sits where Insert is on PC keyboards.
    {114, XK_Insert},    {115, XK_Home},     {116, XK_Page_Up},    {117, XK_Delete},    {119, XK_End},
    {121, XK_Page_Down}, {123, XK_Left},     {124, XK_Right},      {125, XK_Down},      {126, XK_Up},
};

} // namespace

std::optional<unsigned long> keysymForMacKeyCode(std::uint16_t keyCode) {
    // Searched front to back, so the entries need no order; the first match would win, and each
    // code is listed once.
    const auto found = std::find_if(std::begin(table), std::end(table),
                                    [&](const KeyCodeKeysym& entry) { return entry.keyCode == keyCode; });
    if (found == std::end(table)) return std::nullopt;
    return found->keysym;
}

// The range includes 63, which has no entry in the table: it is a modifier here, yet
// keysymForMacKeyCode gives nothing for it.
bool isMacModifierKeyCode(std::uint16_t keyCode) { return keyCode >= 54 && keyCode <= 63; }

std::optional<unsigned long> keysymForCodePoint(char32_t codePoint) {
    // These control characters have keys of their own and must be picked out before the range
    // check below turns the others away.
    switch (codePoint) {
    case U'\n':
    case U'\r':
        return XK_Return;
    case U'\t':
        return XK_Tab;
    case U'\b':
        return XK_BackSpace;
    case U'\x1b':
        return XK_Escape;
    }
    // Lets 0x20 to 0x7E and everything from 0xA0 pass; delete (0x7F) is refused with the second
    // control block.
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) return std::nullopt;
    // Surrogates are halves of UTF-16 pairs, not characters, so a caller must join a pair first.
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return std::nullopt;
    if (codePoint > 0x10FFFF) return std::nullopt;
    // For example, U+00E9 stays 0xE9.
    if (codePoint <= 0xFF) return codePoint;
    // X marks Unicode key syms with this high bit: U+20AC, the euro sign, becomes 0x010020AC.
    return 0x01000000UL | codePoint;
}

} // namespace quillonix::platform::linux_desktop
