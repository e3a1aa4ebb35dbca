// The on-screen keyboard: the one way to type text. 47 fixed keys on three
// pages, an entry box with the text being edited and an echo box that
// flashes the last typed character. The main loop shows and hides it and,
// while shown, offers it every command first.
//
// Entry protocol: a screen calls init(accept code, initial text) and returns
// SHOW_KEYBOARD; "Enter" (or SHOW_MENU) then returns the accept code and the
// screen reads getText(); cancelling returns HIDE_KEYBOARD.
#pragma once

#include <SDL/SDL.h>

#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/sdlHandles.h"

class Keyboard {
public:
  // The longest name that becomes a file name, in bytes: a typed name plus
  // the longest extension added to it (".bkmrk") still fits one 255-byte
  // file name. The entry box shows about 40 characters of it.
  static constexpr std::size_t kMaxNameBytes = 249;
  // Filters and folder values take whatever is typed.
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

  Keyboard(SDL_Surface* screen, Config& config);
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Starts an entry whose text holds at most limit bytes. The page, the cursor
  // and the echo stay as the last entry left them. Control bytes of the
  // initial text are dropped and it is cut to the bound (at a character
  // boundary).
  void init(int acceptCode, std::string text, std::size_t limit = kNoLimit);
  std::string getText() const { return entryText; }

  // One command while shown; the code that travels on in its place.
  int processCommand(int command, GuiPos& pos);
  // Draws over the screen; true when this pass showed the echo box.
  bool draw(bool force);
  // The entry box and the keys again, over whatever the screens below
  // painted in this frame; the echo box is left as it is.
  void repaint();
  // A command the keyboard does not use that may reach the screens below:
  // one that changes neither a list nor the view.
  static bool passesThrough(int command);

  // First-draw set-up (images, then the first page) and the page build.
  void initAll();
  void initKeys();

  // Read-only state, for the screens that start entries and for tests.
  int getPage() const { return page; }
  int getCursorRow() const { return cursorRow; }
  int getCursorCol() const { return cursorCol; }
  const std::string& getEchoText() const { return echoText; }
  bool isInitialised() const { return initialised; }

private:
  enum Image { KEY, ENTRY, MEDIUM_KEY, LARGE_KEY, CUR_KEY, CUR_MEDIUM_KEY, CUR_LARGE_KEY, IMAGES };

  int press(int index);
  void moveCursor(int command);
  void appendText(const std::string& text);
  void removeLast();
  SDL_Surface* imageFor(int index) const;
  void paintEntryAndKeys();

  bool initialised = false;
  int acceptCommand = 0;
  std::size_t maxBytes = kNoLimit;  // of this entry's text
  Config& config;
  SDL_Surface* screen;  // SDL's
  std::string entryText;
  bool redraw = true;
  int page = 0;
  std::array<SurfacePtr, IMAGES> images;
  FontPtr labelFont;
  FontPtr echoFont;
  std::string echoText;
  SDL_Color labelColor{255, 255, 255, 0};
  std::vector<SDL_Rect> keyRects;
  std::vector<std::string> keyLabels;
  int echoFrames = 0;
  std::array<std::vector<SurfacePtr>, 6> labelSurfaces;
  int cursorRow = 4;
  int cursorCol = 3;
  // The entry text as last rendered, kept while it does not change.
  SurfacePtr entrySurface;
  std::string entrySurfaceText;
};
