// The area form: one area of ZARVO.AR with its BBS information, in the
// modes of the Area Manager (edit, show, redraw, global change), and the
// same form over the netmail board of an AKA and over the AreaMgr defaults.
#pragma once

constexpr int AREA_MODE_NETMAIL = 1;
constexpr int AREA_MODE_BBS_ONLY = 2;
constexpr int AREA_MODE_EDIT = 4;
constexpr int AREA_MODE_DEFAULTS = 8;
constexpr int AREA_MODE_GLOBAL = 16;
constexpr int AREA_MODE_SHOW = 32;
constexpr int AREA_MODE_REDRAW = 64;

// Runs, shows or redraws the form over areaEditBuffer by mode. With
// `global`, marked items are applied to the areas of chosen groups of the
// open ZARVO.AR. 1 when anything changed (or the form cannot be shown).
int runAreaForm(int mode, bool global);
// Closes the window that the show mode leaves open.
void closeAreaForm();
// The netmail board settings of one AKA in the configuration record.
int editNetmailBoard(int akaIndex);
// The AreaMgr defaults (areaDefaults) through the form.
int editAreaDefaults();
