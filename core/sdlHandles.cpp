/*
 * Makes owned SDL surfaces and fonts from files and strings, and puts background areas back on the
 * screen. Images are read into memory and decoded from there, while a font file is only checked
 * and then opened by name. A failed load or open gives null.
 */
#include "core/sdlHandles.h"

#include "core/blit.h"
#include "core/imageDecode.h"
#include "core/screenUpdate.h"

#include "core/userFile.h"

void SurfaceDeleter::operator()(SDL_Surface* surface) const {
  if (surface) SDL_FreeSurface(surface);
}

void FontDeleter::operator()(TTF_Font* font) const {
  if (font) TTF_CloseFont(font);
}

SurfacePtr loadImage(const std::string& path, bool withAlpha) {
  std::string why;
  const auto bytes = readUserFile(path, kUserImageBytes, &why);
  if (!bytes) {
    SDL_SetError("%s: %s", path.c_str(), why.c_str());
    return nullptr;
  }
  SurfacePtr raw = decodeImage(*bytes);
  if (!raw) return nullptr;
  // The display conversions take their pixel format from the video mode, so they cannot run before
  // one is set.
  if (!SDL_GetVideoSurface()) return raw;
  SurfacePtr converted(withAlpha ? SDL_DisplayFormatAlpha(raw.get())
                                 : SDL_DisplayFormat(raw.get()));
  // A failed conversion still yields the decoded image.
  return converted ? std::move(converted) : std::move(raw);
}

FontPtr openFont(const std::string& path, int pointSize) {
  if (path.empty() || pointSize <= 0) return nullptr;
  // SDL_ttf reads the file as it needs it, so it is opened by name; the
  // check keeps a pipe or a device from stalling that open.
  if (!isUserFile(path, kUserFontBytes)) return nullptr;
  return FontPtr(TTF_OpenFont(path.c_str(), pointSize));
}

SurfacePtr renderText(TTF_Font* font, const std::string& text, SDL_Color color,
                      bool latin1) {
  SDL_Surface* surface = nullptr;
  if (font && !text.empty()) {
    surface = latin1 ? TTF_RenderText_Blended(font, text.c_str(), color)
                     : TTF_RenderUTF8_Blended(font, text.c_str(), color);
  }
  // An empty text, a null font and a failed render all fall through to the blank surface; without
  // a font its height is 0 too.
  if (surface) return SurfacePtr(surface);
  const int height = font ? TTF_FontHeight(font) : 0;
  return SurfacePtr(SDL_CreateRGBSurface(SDL_SWSURFACE | SDL_SRCALPHA, 0, height, 32,
                                         0x00ff0000, 0x0000ff00, 0x000000ff,
                                         0xff000000));
}

void restoreBackground(SDL_Surface* screen, SDL_Surface* bg, SDL_Rect rect) {
  if (!screen) return;
  markDrawn(screen, rect);
  SDL_SetClipRect(screen, &rect);
  if (bg) {
    copyBackground(bg, screen, rect);
  } else {
    // SDL_FillRect writes the clipped area back into rect; rect is a copy, so the caller's stays
    // as it was.
    SDL_FillRect(screen, &rect, 0);
  }
}
