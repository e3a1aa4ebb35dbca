#include "dialogs/keyboard.h"

#include "core/blit.h"
#include "core/hitTest.h"

namespace {

constexpr int kRows = 6;
// Flat index of the first key in each row, the running sum of kRowLength: 0 + 2 = 2, 2 + 10 = 12,
// up to 40, and 40 + 7 gives kKeyCount. The order of kLabels depends on it.
constexpr int kRowBase[kRows] = {0, 2, 12, 22, 31, 40};
constexpr int kRowLength[kRows] = {2, 10, 10, 9, 9, 7};
constexpr int kRowY[kRows] = {10, 75, 109, 143, 177, 211};
constexpr int kKeyCount = 47;
constexpr int kKeyHeight = 28;

// Where each key sits: absolute places on the 320x240 screen.
struct KeyPlace {
  int x;
  int w;
};

// In row 4, column 7 starts at 50 + 32 * 6 = 242 and ends at 270, just short of Enter at 274. The
// widths 28, 42 and 62 also choose the key image in imageFor().
KeyPlace placeOf(int row, int col) {
  static constexpr KeyPlace kRow0[] = {{110, 42}, {156, 42}};
  static constexpr KeyPlace kRow5[] = {{15, 42}, {61, 28}, {93, 28}, {125, 62},
                                       {191, 28}, {223, 28}, {255, 42}};
  switch (row) {
    case 0:
      return kRow0[col];
    case 1:
    case 2:
      return {2 + 32 * col, 28};
    case 3:
      return {18 + 32 * col, 28};
    case 4:
      if (col == 0) return {4, 42};
      if (col == 8) return {274, 42};
      return {50 + 32 * (col - 1), 28};
    default:
      return kRow5[col];
  }
}

// Labels in flat key order: lower case, shift (one character), caps lock.
const char* const kLabels[3][kKeyCount] = {
    {"Clear", "Cancel",
     "1", "2", "3", "4", "5", "6", "7", "8", "9", "0",
     "q", "w", "e", "r", "t", "y", "u", "i", "o", "p",
     "a", "s", "d", "f", "g", "h", "j", "k", "l",
     "Shift", "z", "x", "c", "v", "b", "n", "m", "Enter",
     "/", ",", ".", " ", "-", "'", "Back"},
    {"Clear", "Cancel",
     "!", "@", "#", "4", "%", "^", "&", "*", "(", ")",
     "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P",
     "A", "S", "D", "F", "G", "H", "J", "K", "L",
     "Shift", "Z", "X", "C", "V", "B", "N", "M", "Enter",
     "?", "<", ">", " ", "_", "\"", "Back"},
    {"Clear", "Cancel",
     "!", "@", "#", "4", "%", "^", "&", "*", "(", ")",
     "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P",
     "A", "S", "D", "F", "G", "H", "J", "K", "L",
     "CAPS", "Z", "X", "C", "V", "B", "N", "M", "Enter",
     "?", "<", ">", " ", "_", "\"", "Back"},
};

// In the order of the images in Keyboard::Image.
const char* const kImageFiles[] = {"key.png",    "keyboard_entry.png", "mediumKey.png",
                                   "largeKey.png", "curkey.png",       "curmediumKey.png",
                                   "curlargeKey.png"};

// Walks up from the bottom row to the first base not above index: 21 stops at base 12, row 2, and
// 22 at row 3. The index must not be negative, since base 0 is what ends the loop.
int rowOf(int index) {
  int row = kRows - 1;
  while (kRowBase[row] > index) --row;
  return row;
}

}  // namespace

Keyboard::Keyboard(SDL_Surface* screen, Config& config) : config(config), screen(screen) {}

void Keyboard::init(int acceptCode, std::string text, std::size_t limit) {
  acceptCommand = acceptCode;
  maxBytes = limit;
  // The text is used as a name or a path later: no control bytes (they can
  // be neither typed nor shown), and no more than this entry may hold.
  entryText.clear();
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) entryText += c;
  }
  if (entryText.size() > maxBytes) {
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(entryText[cut]) & 0xc0) == 0x80) --cut;
    entryText.resize(cut);
  }
}

int Keyboard::processCommand(int command, GuiPos& pos) {
  switch (command) {
    case UP:
    case DOWN:
    case LEFT:
    case RIGHT:
      moveCursor(command);
      return 0;
    case TOUCH_TAP:
      for (std::size_t i = 0; i < keyRects.size(); ++i) {
        const SDL_Rect& r = keyRects[i];
        if (strictlyInside(pos, r)) {
          return press(static_cast<int>(i));
        }
      }
      return 0;
    case PLAY_PAUSE:
    case PLBROWSE_SELECT:
    case LIB_SELECT:
    case MENU_SELECT:
    case BOOKMRK_SELECT:
      return press(kRowBase[cursorRow] + cursorCol);
    case STOP:
    case MENU_CANCEL:
    case LIB_PREV_DIR:
      return HIDE_KEYBOARD;
    case SHOW_MENU:
      return acceptCommand;
    case PL_MOVE_IN_PL:
    case LIB_ADD_AS_PL:
      removeLast();
      return 0;
    default:
      // 0 and below: nothing to do. Of the rest only what changes no list
      // and no view travels on (volume, playback, leaving the program); a
      // letter key's command would act on the screen under the keys.
      return command <= 0 || passesThrough(command) ? command : 0;
  }
}

bool Keyboard::passesThrough(int command) {
  switch (command) {
    case PAUSE:
    case PL_PREV:
    case PL_NEXT:
    case PL_FF:
    case PL_REW:
    case VOL_UP:
    case VOL_DOWN:
    case PL_RND:
    case PL_RPT:
    case PL_TOGGLE_RND_RPT:
    case LOCK:
    case DETACH_CLIENT:
    case EXIT:
      return true;
    default:
      return false;
  }
}

int Keyboard::press(int index) {
  if (index < 0 || index >= static_cast<int>(keyLabels.size())) return 0;  // no page yet
  // This refers into keyLabels, which initKeys() clears, so it must not be read after a page
  // change; appendText() copies the label before it rebuilds the page.
  const std::string& label = keyLabels[index];
  if (label == "Enter") return acceptCommand;
  if (label == "Back") {
    removeLast();
  } else if (label == "Shift" || label == "CAPS") {
    page = (page + 1) % 3;
    initKeys();
  } else if (label == "Clear") {
    entryText.clear();
  } else if (label == "Cancel") {
    return HIDE_KEYBOARD;
  } else {
    appendText(label);
  }
  return 0;
}

// A full text takes no more characters; the key then does nothing at all,
// so neither the echo nor the shift page says that something was typed.
void Keyboard::appendText(const std::string& text) {
  if (text.size() > maxBytes - entryText.size()) return;
  echoText = text;
  entryText += text;
  if (page == 1) {
    page = 0;
    initKeys();
  }
}

// One character: its continuation bytes, then the byte that starts it.
void Keyboard::removeLast() {
  while (!entryText.empty() && (static_cast<unsigned char>(entryText.back()) & 0xc0) == 0x80)
    entryText.pop_back();
  if (!entryText.empty()) entryText.pop_back();
}

void Keyboard::moveCursor(int command) {
  const int last = kRowLength[cursorRow] - 1;
  switch (command) {
    case LEFT:
      cursorCol = cursorCol == 0 ? last : cursorCol - 1;
      break;
    case RIGHT:
      cursorCol = cursorCol == last ? 0 : cursorCol + 1;
      break;
    case UP:
      if (cursorRow == 0) {
        cursorRow = 5;
        cursorCol = cursorCol == 1 ? 6 : 0;  // Cancel to Back, Clear to "/"
      } else {
        // Going up from row 5 to row 1 no row is shorter than the one below, so the column stays
        // valid; only the two keys of row 0 need the clamp.
        --cursorRow;
        if (cursorRow == 0 && cursorCol >= 2) cursorCol = 1;
      }
      break;
    case DOWN:
      if (cursorRow == 5) {
        cursorRow = 0;
        if (cursorCol != 0) cursorCol = 1;
      } else {
        ++cursorRow;
        if (cursorRow == 1 && cursorCol == 1) cursorCol = 9;  // Cancel to "0"
        if (cursorRow == 3 && cursorCol > 8) cursorCol = 8;
        if (cursorRow == 5 && cursorCol > 6) cursorCol = 6;
      }
      break;
    default:
      break;
  }
}

void Keyboard::initAll() {
  const std::string set = config.getItem("sk_keyboard");
  for (int i = 0; i < IMAGES; ++i) {
    images[i] = loadImage("keyboards/" + set + "/" + kImageFiles[i], true);
    // The fallback works per image, so a skin may supply just some of them. One missing in both
    // places stays null, and blitAt() skips it.
    if (!images[i]) images[i] = loadImage(std::string("keyboards/default/") + kImageFiles[i], true);
  }
  initKeys();
  initialised = true;
}

void Keyboard::initKeys() {
  keyRects.clear();
  keyLabels.clear();
  for (auto& row : labelSurfaces) row.clear();
  entrySurface.reset();  // the font is opened anew below
  config.getItemAsColor("sk_main_itemColor", labelColor.r, labelColor.g, labelColor.b);
  // Opened at every build, so a font changed in the settings shows from the
  // next page change on.
  const std::string fontPath = config.getItem("sk_font_main");
  labelFont = openFont(fontPath, 10);
  echoFont = openFont(fontPath, 16);
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kRowLength[row]; ++col) {
      const std::string label = kLabels[page][kRowBase[row] + col];
      labelSurfaces[row].push_back(renderText(labelFont.get(), label, labelColor, true));
      const KeyPlace place = placeOf(row, col);
      keyRects.push_back({static_cast<Sint16>(place.x), static_cast<Sint16>(kRowY[row]),
                          static_cast<Uint16>(place.w), static_cast<Uint16>(kKeyHeight)});
      keyLabels.push_back(label);
    }
  }
}

SDL_Surface* Keyboard::imageFor(int index) const {
  const bool current = index == kRowBase[cursorRow] + cursorCol;
  switch (keyRects[index].w) {
    case 42:
      return images[current ? CUR_MEDIUM_KEY : MEDIUM_KEY].get();
    case 62:
      return images[current ? CUR_LARGE_KEY : LARGE_KEY].get();
    default:
      return images[current ? CUR_KEY : KEY].get();
  }
}

bool Keyboard::draw(bool force) {
  if (!initialised) initAll();
  if (!force && !redraw) return false;

  bool echoShown = false;
  if (echoFrames > 9) {
    echoFrames = 0;
  } else {
    SDL_Rect echoBox{0, 0, 28, 28};
    SDL_SetClipRect(screen, &echoBox);
    blitAt(images[KEY].get(), screen, 0, 0);
    if (!echoText.empty()) {
      blitAt(renderText(echoFont.get(), echoText, labelColor, true).get(), screen, 0, 0);
    }
    ++echoFrames;
    echoShown = true;
  }

  paintEntryAndKeys();
  redraw = false;
  return echoShown;
}

void Keyboard::repaint() {
  if (!initialised) return;
  paintEntryAndKeys();
}

void Keyboard::paintEntryAndKeys() {
  SDL_Rect entryBox{static_cast<Sint16>((screen->w - 260) / 2), 50, 260, 16};
  SDL_SetClipRect(screen, &entryBox);
  blitAt(images[ENTRY].get(), screen, entryBox.x, entryBox.y);
  // Typed names and proposals from tags are UTF-8.
  if (entryText != entrySurfaceText || !entrySurface) {
    entrySurface = renderText(labelFont.get(), entryText, labelColor);
    entrySurfaceText = entryText;
  }
  if (!entryText.empty()) blitAt(entrySurface.get(), screen, entryBox.x, entryBox.y);

  for (int index = 0; index < static_cast<int>(keyRects.size()); ++index) {
    SDL_Rect key = keyRects[index];
    SDL_SetClipRect(screen, &key);
    blitAt(imageFor(index), screen, key.x, key.y);
    const int row = rowOf(index);
    const int inset = row == 0 ? 2 : 4;
    blitAt(labelSurfaces[row][index - kRowBase[row]].get(), screen, key.x + inset, key.y + 2);
  }
  // Whatever draws next frame starts from the whole screen.
  SDL_SetClipRect(screen, nullptr);
}
