#include "core/app.h"

#include <SDL/SDL_image.h>
#include <SDL/SDL_ttf.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "core/launcher.h"
#include "core/main.h"
#include "core/quitSignal.h"
#include "core/skinNumbers.h"
#include "core/stateFile.h"
#include "player/button.h"

App::App(bool mpdOk, bool startedDaemon) : mpdOk_(mpdOk), startedDaemon_(startedDaemon) {}

App::~App() {
  // Normally shutdown() has joined every thread. A run cut short (a test
  // that stops early) still must not free records a thread is using.
  statusRecord_.quit = true;
  artRecord_.stop();
  songDbRecord_.quit = true;
  if (rebuildThread_) SDL_WaitThread(rebuildThread_, nullptr);
  if (artThread_) SDL_WaitThread(artThread_, nullptr);
  if (statusThread_) SDL_WaitThread(statusThread_, nullptr);
  if (statusRecord_.mutex) SDL_DestroyMutex(statusRecord_.mutex);
}

int App::run() {
  // A run that cannot set up leaves no daemon of its own behind, also when
  // an exception ends it; one that was already running is not ours to stop.
  struct StopDaemonUnlessSetUp {
    bool armed;
    ~StopDaemonUnlessSetUp() {
      if (armed) stopStartedDaemon();
    }
  } guard{startedDaemon_};
  const int status = setUp();
  if (status >= 0) return status;
  guard.armed = false;
  while (runFrame()) {
  }
  return shutdown();
}

int App::setUp() {
  // The set-up steps, in their order.
  config_ = std::make_unique<Config>();
  regs_ = std::make_unique<GP2XRegs>();
  initVolumeScale(volumeTable_, config_->getItem("softwareVolume"));
  buildVolStepOf(volumeTable_, volStepOf_);
  if (const int status = startSdl(); status >= 0) return status;
  readLayout();
  connectDaemon();
  songDb_ = std::make_unique<SongDb>(config_->getItem("host"),
                                     config_->getItemAsNum("port"),
                                     config_->getItemAsNum("timeout"));
  songDbRecord_.db = songDb_.get();
  localChanges_ = 0;
  classicStatsBar_ = config_->getItemAsBool("sk_classicStatsBar");
  fetchInitialState();
  regs_->setClock(static_cast<unsigned>(config_->getItemAsNum("cpuSpeed")));
  openMainFont();
  loadBackground();
  constructScreens();
  restoreState();
  if (const int status = startThreads(); status >= 0) return status;
  startClocks();
  if (!config_->verifyMpdPaths() || !conn_) view_ = MODE_SETTINGS;
  return -1;
}

int App::startSdl() {
  // No timer subsystem: nothing uses SDL timers, and its thread would wake
  // a thousand times a second.
  if (!sdl_.emplace(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) >= 0, SDL_Quit).ok()) {
    std::printf("Unable to init SDL: %s\n", SDL_GetError());
    return 1;
  }
  const int count = SDL_NumJoysticks();
  std::printf("%d joysticks were found.\n", count);
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    const char* name = SDL_JoystickName(i);
    std::printf("    %s\n", name ? name : "");
    joysticks_.push_back(SDL_JoystickOpen(i));
  }
  if (!ttf_.emplace(TTF_Init() >= 0, TTF_Quit).ok()) {
    std::printf("Unable to initialize SDL_ttf: %s \n", SDL_GetError());
    return 1;
  }
  // The image decoders are set up here, on the main thread, before the
  // album-art thread loads images beside the screens.
  IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG);
  screen_ = SDL_SetVideoMode(std::max(0, skinNumber(*config_, "sk_screen_width")),
                             std::max(0, skinNumber(*config_, "sk_screen_height")), 16, 0);
  if (!screen_) {
    std::printf("Unable to set 320x240 video: %s\n", SDL_GetError());
    return 1;
  }
  SDL_ShowCursor(SDL_DISABLE);
  return -1;
}

void App::readLayout() {
  mainRect_ = skinRect(*config_, "sk_main");
  nowPlayingRect_ = skinRect(*config_, "sk_nowPlaying");
  statsRect_ = skinRect(*config_, "sk_stats");
  popupRect_.x = static_cast<Sint16>((screen_->w - 150) / 2);
  popupRect_.y = static_cast<Sint16>((screen_->h - 100) / 2);
  popupRect_.w = 150;
  popupRect_.h = 100;
  fullRect_.x = 0;
  fullRect_.y = 0;
  fullRect_.w = static_cast<Uint16>(screen_->w);
  fullRect_.h = static_cast<Uint16>(screen_->h);
}

void App::connectDaemon() {
  if (mpdOk_) {
    conn_ = std::make_unique<mpd_Connection>(config_->getItem("host"),
                                             config_->getItemAsNum("port"),
                                             config_->getItemAsNum("timeout"));
  }
  statusRecord_.conn = conn_.get();
  // Created even without a daemon, since several screens are handed the mutex in either case. A
  // failure is thrown, and tovikMain ends the process.
  statusRecord_.mutex = SDL_CreateMutex();
  if (!statusRecord_.mutex) throw std::runtime_error(std::string("SDL_CreateMutex: ") + SDL_GetError());
}

// A daemon found playing is paused for the start-up; the first frame resumes it.
void App::fetchInitialState() {
  initialState_ = 0;
  if (!conn_) return;
  if (auto status = conn_->status()) {
    initialState_ = status->state;
    initialVolume_ = status->volume;
    if (initialState_ == MPD_STATUS_STATE_PLAY) conn_->pause(true);
  }
}

void App::openMainFont() {
  const std::string path = config_->getItem("sk_font_main");
  mainFont_ = openFont(path, skinNumber(*config_, "sk_font_main_size"));
  if (!mainFont_) throw std::runtime_error("Unable to open font: " + path);
  const float factor = config_->getItemAsFloat("sk_font_main_extra_spacing");
  const std::optional<int> height = spacedRowHeight(TTF_FontLineSkip(mainFont_.get()), factor);
  const std::string spacing = " check sk_font_main_extra_spacing (\"" +
                              config_->getItem("sk_font_main_extra_spacing") + "\")";
  if (!height) {
    throw std::runtime_error(factor > 1.0f ? "Row height above " + std::to_string(kMaxSkinNumber) +
                                                 " pixels:" + spacing
                                           : "Row height below 1 pixel:" + spacing);
  }
  rowHeight_ = *height;
  pageSize_ = (mainRect_.h - 2 * rowHeight_) / rowHeight_;
}

void App::loadBackground() {
  background_ = loadImage("skins/" + config_->getItem("skin") + "/bg.png", false);
  // A missing background is only reported; background_ stays null and the screens receive that
  // null pointer.
  if (!background_) std::printf("Unable to load skin image: %s\n", IMG_GetError());
}

// In the order of their members: each takes only what is built before it.
void App::constructScreens() {
  // The keyboard and the playlist come before the screens that take references to them. Moving a
  // line up can dereference a pointer that is still empty.
  keyboard_ = std::make_unique<Keyboard>(screen_, *config_);
  // The last number is the rows that fit in the popup's 100 pixels: with a row height of 15, 70 /
  // 15 = 4.
  popup_ = std::make_unique<Popup>(conn_.get(), screen_, *config_, popupRect_, rowHeight_,
                                   (100 - 2 * rowHeight_) / rowHeight_, *regs_);
  playlist_ = std::make_unique<Playlist>(conn_.get(), screen_, background_.get(), mainFont_.get(),
                                         *config_, mainRect_, rowHeight_, pageSize_ + 1);
  browser_ = std::make_unique<Browser>(conn_.get(), screen_, background_.get(), mainFont_.get(),
                                       mainRect_, *config_, rowHeight_, pageSize_ + 1, *songDb_,
                                       *keyboard_, *playlist_);
  menu_ = std::make_unique<Menu>(conn_.get(), screen_, background_.get(), mainFont_.get(),
                                 mainRect_, *config_, rowHeight_, pageSize_ + 1, *songDb_,
                                 *keyboard_, *playlist_);
  plBrowser_ = std::make_unique<PLBrowser>(conn_.get(), screen_, background_.get(),
                                           mainFont_.get(), mainRect_, *config_, rowHeight_,
                                           pageSize_ + 1, *playlist_, *keyboard_);
  nowPlaying_ = std::make_unique<NowPlaying>(conn_.get(), statusRecord_.mutex, screen_,
                                             background_.get(), *config_, nowPlayingRect_,
                                             *playlist_);
  statsBar_ = std::make_unique<StatsBar>(conn_.get(), statusRecord_.mutex, screen_,
                                         background_.get(), *config_, statsRect_, volumeDirty_,
                                         *playlist_, true, volumeTable_);
  overlay_ = std::make_unique<Overlay>(conn_.get(), screen_, *config_, fullRect_, *playlist_);
  buttonManager_ = std::make_unique<ButtonManager>(conn_.get(), statusRecord_.mutex, screen_,
                                                   background_.get(), *config_, volumeTable_);
  // Takes references to the stats bar and the button manager, so both must exist by now.
  bookmarks_ = std::make_unique<Bookmarks>(conn_.get(), screen_, background_.get(),
                                           mainFont_.get(), mainRect_, rowHeight_, pageSize_ + 1,
                                           *playlist_, *config_, *statsBar_, *buttonManager_,
                                           classicStatsBar_, *keyboard_);
  commandFactory_ = std::make_unique<CommandFactory>(conn_.get(), volumeTable_);
  settings_ = std::make_unique<PlayerSettings>(conn_.get(), screen_, background_.get(),
                                               mainFont_.get(), mainRect_, *config_, rowHeight_,
                                               pageSize_ + 1, *regs_, *keyboard_);
}

void App::restoreState() {
  view_ = MODE_LIBRARY;
  volIndex_ = 10;
  playingFlag_ = 0;
  if (!mpdOk_) return;
  const SavedState saved = readStateFile();
  if (!saved.found) {
    // No step of ours yet: start from where the daemon is, so the first
    // volume key moves one step from there.
    volIndex_ = volStepFor(volStepOf_, initialVolume_, volIndex_);
    return;
  }
  view_ = saved.view;
  volIndex_ = saved.volIndex;
  playingFlag_ = saved.playing;
  // Set-up gives up on a peer after its first failed exchange: no reconnect
  // here (the polling thread brings a lost link back).
  if (conn_) conn_->setVolume(volumeTable_[volIndex_]);
  volumeDirty_ = true;
}

int App::startThreads() {
  if (mpdOk_) {
    statusThread_ = SDL_CreateThread(pollMpdStatus, &statusRecord_);
    if (!statusThread_) {
      std::printf("unable to create status thread\n");
      return 255;
    }
  }
  artRecord_.width = skinNumber(*config_, "sk_full_art_width");
  artRecord_.height = skinNumber(*config_, "sk_full_art_height");
  artThread_ = SDL_CreateThread(loadAlbumArt, &artRecord_);
  if (!artThread_) {
    std::printf("unable to create album art thread\n");
    return 255;
  }
  // The full-screen now-playing view is constructed here, after the threads.
  fullPlaying_ = std::make_unique<FullPlaying>(conn_.get(), screen_, background_.get(),
                                               mainFont_.get(), mainRect_, *config_, rowHeight_,
                                               pageSize_ + 1, *keyboard_, artRecord_);
  return -1;
}

void App::startClocks() {
  frameClock_.start();
  windowClock_.start();
  int fps = config_->getItemAsNum("fps");
  // Zero or below, or beyond what a frame can take, would leave no sleep.
  if (fps <= 0 || fps > 1000) fps = 15;
  std::printf("target fps=%d\n", fps);
  framePeriod_ = static_cast<int>(1000000.0f / static_cast<float>(fps));
}

int App::shutdown() {
  if (rebuildThread_) SDL_WaitThread(rebuildThread_, nullptr);
  rebuildThread_ = nullptr;
  artRecord_.stop();  // the frame loop set quit; this ends the thread's wait
  if (artThread_) SDL_WaitThread(artThread_, nullptr);
  artThread_ = nullptr;
  if (statusThread_) SDL_WaitThread(statusThread_, nullptr);
  statusThread_ = nullptr;

  if (mpdOk_) {
    // The playing flag comes from a live answer, also when the last
    // exchange of the run lost the link.
    if (conn_) conn_->allowReconnect();
    auto status = conn_ ? conn_->status() : nullptr;
    const bool playing = status && status->state == MPD_STATUS_STATE_PLAY;
    status.reset();
    if (stopDaemon_ && playing) conn_->pause(true);
    writeStateFile(view_, volIndex_, playing);  // a file that cannot be written is skipped
    if (stopDaemon_ && conn_) conn_->kill();
  }
  sync();
  std::printf("Exited cleanly\n");
  return 0;
}

int tovikMain() {
  // Line-buffered, so a log survives a crash and nothing waits in a buffer at fork.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  installQuitSignals();
#ifdef __GLIBC__
  // A fixed threshold: by default each large block freed raises it, so the
  // next ones (a rescan's, a long listing's) come from the heap and stay
  // resident after they are freed, instead of going back to the system.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  // A daemon that vanished must read as "no reply", not end the process.
  signal(SIGPIPE, SIG_IGN);
  const LaunchResult launch = launchDaemon();
  if (launch.exitStatus >= 0) return launch.exitStatus;

  // Not destroyed when an exception escapes: the polling and art threads may
  // still be using its records, so the handler ends the process instead.
  auto app = std::make_unique<App>(launch.mpdOk, launch.startedDaemon);
  try {
    return app->run();
  } catch (const std::exception& e) {
    std::printf("Process Exception: %s\n", e.what());
    std::fflush(stdout);
    _exit(0);
  }
}
