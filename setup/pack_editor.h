// The Pack Manager editor: the routing rules of ZARVO.PCK (128 lines of 64
// bytes, each NUL-terminated, the used lines first) in a scrolling list,
// inserted, edited and deleted one at a time and saved back whole. Each rule
// is checked on Enter as the mail processor will read it.
#pragma once

// Works on ZARVO.PCK in the configuration directory; true when it was saved.
bool runPackManagerEditor();
