// Numbers shared by every screen: command codes, views, status change bits,
// list item types and popup row actions.
#pragma once

// Command codes. One travels through each frame; 0 means none.
constexpr int NONE = 0;
// Shared by the play/pause key names of the library, queue, playlists and bookmarks views; the
// view tells them apart.
constexpr int PLAY_PAUSE = 1;
constexpr int PAUSE = 2;
constexpr int STOP = 3;
constexpr int PL_PREV = 4;
constexpr int PL_NEXT = 5;
// This and PL_REW repeat every frame while held, unlike PL_NEXT and PL_PREV.
constexpr int PL_FF = 6;
constexpr int PL_REW = 7;
// UP, DOWN, LEFT, RIGHT and the two volume codes come on key down, not on release.
constexpr int UP = 8;
constexpr int DOWN = 9;
constexpr int VOL_UP = 10;
constexpr int VOL_DOWN = 11;
constexpr int LIB_ADD_TO_PL = 12;
// 13, 27, 35 and 42 are not assigned. Codes share one int per frame, so a new one must differ from
// all others here.
constexpr int PLBROWSE_APPEND = 14;
constexpr int PLBROWSE_SELECT = 15;
constexpr int PLBROWSE_DEL = 16;
constexpr int PL_REMOVE_FROM_PL = 17;
constexpr int PL_MOVE_IN_PL = 18;
constexpr int UPDATE_DB = 19;
constexpr int LIB_SELECT = 20;
constexpr int SAVE_PLAYLIST = 21;
constexpr int MENU_SELECT = 22;
constexpr int MENU_CANCEL = 23;
constexpr int TOGGLE_MODE = 24;
constexpr int TOGGLE_VIEW = 25;
constexpr int SHOW_MENU = 26;
constexpr int DETACH_CLIENT = 28;
constexpr int LOCK = 29;
constexpr int LIB_PREV_DIR = 30;
constexpr int BOOKMRK_SELECT = 31;
constexpr int SAVE_BOOKMARK = 32;
constexpr int BOOKMRK_DEL = 33;
constexpr int SHOW_SETTINGS = 34;
constexpr int LEFT = 36;
constexpr int RIGHT = 37;
constexpr int PL_RND = 38;
constexpr int PL_RPT = 39;
constexpr int PL_TOGGLE_RND_RPT = 40;
constexpr int EXIT = 41;
constexpr int SHOW_CONTROLS = 43;
// Touch codes come from CommandFactory itself and have no name in "keys".
constexpr int TOUCH_TAP = 44;
constexpr int EXIT_AND_LAUNCH = 45;
constexpr int NEW_PLAYLIST_NAME = 46;
constexpr int NEW_BOOKMARK_NAME = 47;
constexpr int PL_NAME_ENTERED = 48;
constexpr int SHOW_KEYBOARD = 49;
constexpr int HIDE_KEYBOARD = 50;
constexpr int EDIT_OPTION_TEXT = 51;
constexpr int OPTION_TEXT_ENTERED = 52;
constexpr int FILTER_ENTERED = 53;
constexpr int LIB_ADD_AS_PL = 54;
constexpr int QUEUE = 55;
// While the finger stays past the distance, vertical swipes come every frame; horizontal ones need
// fresh travel each time.
constexpr int SWIPE_UP = 56;
constexpr int SWIPE_DOWN = 57;
constexpr int SWIPE_RIGHT = 58;
constexpr int SWIPE_LEFT = 59;
constexpr int TOUCH_HOLD = 60;
constexpr int SHOW_NOW_PLAYING = 61;
constexpr int SHOW_LIBRARY = 62;
constexpr int SHOW_PLAYLIST = 63;
constexpr int SHOW_PLAYLISTS = 64;
constexpr int SHOW_BOOKMARKS = 65;
constexpr int SHOW_SETTINGS_MENU = 66;
// In the menu view this replaces MENU_SELECT for keys bound with HOLD_, even on a short press.
constexpr int MENU_SELECT_HOLD = 67;
constexpr int SHOW_EXIT_MENU = 68;
constexpr int NP_FLIP_ART = 69;
constexpr int MENU_HELP = 70;
constexpr int SHOW_TOUCH_POPUP = 71;

// Views: which screen is active.
constexpr int MODE_LIBRARY = 0;
constexpr int MODE_PLAYLIST = 1;
constexpr int MODE_NOW_PLAYING = 2;
constexpr int MODE_PLAYLISTS = 3;
constexpr int MODE_BOOKMARKS = 4;
constexpr int MODE_MENU = 5;
// Not consecutive with the views above, so view numbers do not suit a plain array index.
constexpr int MODE_SETTINGS = 10;

// Status change bits, one per compared status field.
constexpr int CHANGE_SONG = 0x1;
// Each is a single bit, so several changes fit one int: song and random together are 0x9.
constexpr int CHANGE_PLAYLIST = 0x2;
constexpr int CHANGE_REPEAT = 0x4;
constexpr int CHANGE_RANDOM = 0x8;
constexpr int CHANGE_BITRATE = 0x10;
constexpr int CHANGE_ELAPSED = 0x20;
constexpr int CHANGE_VOLUME = 0x40;
constexpr int CHANGE_STATE = 0x80;
constexpr int CHANGE_DB_UPDATE = 0x100;
constexpr int CHANGE_SAMPLERATE = 0x200;

// List row item types. Values repeat across lists: always know which list.
constexpr int ITEM_FOLDER = 0;
constexpr int ITEM_SONG = 1;
constexpr int ITEM_UP = 2;
constexpr int ITEM_ALL_SONGS = 3;
constexpr int ITEM_FILTER = 4;
// Restarts at 2, so it equals ITEM_UP, as ITEM_NEW_PL equals ITEM_ALL_SONGS and ITEM_RAND_PL
// equals ITEM_FILTER. One switch cannot have cases for both of a pair.
constexpr int ITEM_PLAYLIST = 2;
constexpr int ITEM_NEW_PL = 3;
constexpr int ITEM_RAND_PL = 4;
constexpr int ITEM_SAVE_PL = 5;
constexpr int ITEM_ADD_ALL = 6;
constexpr int ITEM_CREATE_BKMRK = 7;
constexpr int ITEM_BOOKMARK = 8;

// Popup types and row actions.
constexpr int SELECT_POPUP = 0;
constexpr int MENU_POPUP = 2;
// Row actions are numbered apart from popup types and command codes: 12 here is not LIB_ADD_TO_PL.
constexpr int ACTION_NONE = 0;
constexpr int ACTION_TOGGLE_BINDINGS = 12;
constexpr int ACTION_RUN_COMMAND = 13;

// Screen position of the last touch, handed with every command.
struct GuiPos {
  // Starts at 0,0, which is also a real screen position, so it cannot show that no touch has
  // happened.
  int x = 0;
  int y = 0;
};
