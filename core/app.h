// The run of the program after the daemon launch: set-up, the frame loop and
// shutdown. One App per process; it owns every long-lived object of the run.
#pragma once

#include <SDL/SDL.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/commandFactory.h"
#include "core/commands.h"
#include "core/config.h"
#include "core/gp2xregs.h"
#include "core/libraryScope.h"
#include "core/mpdClient.h"
#include "core/sdlHandles.h"
#include "core/statusHandOut.h"
#include "core/stopwatch.h"
#include "core/threadFunctions.h"
#include "dialogs/keyboard.h"
#include "dialogs/popup.h"
#include "dialogs/settings.h"
#include "library/bookmarks.h"
#include "library/browser.h"
#include "library/plBrowser.h"
#include "library/playlist.h"
#include "library/songDb.h"
#include "player/buttonManager.h"
#include "player/fullPlaying.h"
#include "player/menu.h"
#include "player/nowPlaying.h"
#include "player/overlay.h"
#include "player/statsBar.h"

class App {
public:
  // mpdOk: the launcher reported a daemon; startedDaemon: it started it, so
  // a run that cannot set up stops it again.
  explicit App(bool mpdOk, bool startedDaemon = false);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Set-up, the frames until a quit, shutdown; the process exit status.
  int run();

private:
  // Drives the phases of run() one at a time and looks inside (tests only).
  friend class AppDriver;

  // The three phases of run(). setUp returns -1 when the run can go on,
  // else the exit status.
  int setUp();
  // One frame; false when it was the last.
  bool runFrame();
  int shutdown();

  using LoopCommand = void (App::*)();

  // Set-up pieces, in their order.
  int startSdl();
  void readLayout();
  void connectDaemon();
  void fetchInitialState();
  void openMainFont();
  void loadBackground();
  void constructScreens();
  void restoreState();
  int startThreads();
  void startClocks();

  // Frame steps.
  void followRandomRepeat();
  bool takeEvent();  // false on an event that is no input: the frame starts again
  int releaseKey(int key);
  void offerChain();
  void offerKeyboard();
  void offerOverlay();
  void runLoopCommand();
  void handOutStatus();
  void runActiveView();
  void runListView(int result);
  void drawListView(int view, bool force, bool covered);
  void runSettings();
  void drawOnTop();
  // Popup openings and closings; a closed or moved dialog leaves a trail
  // that is wiped before any screen draws.
  void openPopup(bool help, int view);
  void hidePopup();
  void clearPopupTrail();
  void clearOverlayTrail();
  void endLockedPart();
  void pace(long long frameStart);
  // The overlay is drawn only in the views it acts in.
  bool overlayVisible() const { return overlayShown_ && Overlay::actsIn(view_); }
  // What covers the views: while the keyboard is shown they repaint only
  // when forced, so their own refreshes never paint over it. Under the
  // overlay they go on as ever: it paints itself over whatever they drew.
  bool covered() const { return keyboardShown_; }

  // The loop's own commands.
  static const std::map<int, LoopCommand>& loopCommands();
  void stop();
  void volumeUp();
  void volumeDown();
  void setVolumeStep(int step);
  void updateDb();
  void menuCancel();
  void toggleMode();
  void detach();
  void lock();
  void saveBookmark();
  void toggleRandom();
  void toggleRepeat();
  void toggleRandomRepeat();
  void exitProgram();
  void showControls();
  void showView();
  void showSettingsMenu();
  void menuHelp();
  void fetchLocalStatus(int changeBit);

  // Objects of the run, declared in the order setUp() makes them, so the
  // compiler destroys them in reverse: the screens, fonts and images go
  // while the daemon link and SDL are still there, SDL_ttf and SDL quit
  // last. shutdown() joins the threads and saves the state (the daemon
  // still answers); the destructor joins what a run cut short left running.
  const bool mpdOk_;
  const bool startedDaemon_;
  std::unique_ptr<Config> config_;
  std::unique_ptr<GP2XRegs> regs_;
  std::vector<int> volumeTable_;
  std::optional<LibraryScope> sdl_;
  std::vector<SDL_Joystick*> joysticks_;  // closed by SDL_Quit
  std::optional<LibraryScope> ttf_;
  SDL_Surface* screen_ = nullptr;  // SDL's
  SDL_Rect mainRect_{}, nowPlayingRect_{}, statsRect_{}, popupRect_{}, fullRect_{};
  std::unique_ptr<mpd_Connection> conn_;  // none without a daemon
  statusThreadParms_t statusRecord_;
  bool threadStatusSeen_ = false;  // read by the test driver only
  std::unique_ptr<SongDb> songDb_;
  songDbThreadParms_t songDbRecord_;
  bool classicStatsBar_ = false;
  int initialState_ = 0;
  int initialVolume_ = -1;  // the daemon's at start-up; -1: none reported
  FontPtr mainFont_;
  int rowHeight_ = 0;
  int pageSize_ = 0;
  SurfacePtr background_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Popup> popup_;
  std::unique_ptr<Playlist> playlist_;
  std::unique_ptr<Browser> browser_;
  std::unique_ptr<Menu> menu_;
  std::unique_ptr<PLBrowser> plBrowser_;
  std::unique_ptr<NowPlaying> nowPlaying_;
  std::unique_ptr<StatsBar> statsBar_;
  std::unique_ptr<Overlay> overlay_;
  std::unique_ptr<ButtonManager> buttonManager_;
  std::unique_ptr<Bookmarks> bookmarks_;
  std::unique_ptr<CommandFactory> commandFactory_;
  std::unique_ptr<PlayerSettings> settings_;
  artThreadParms_t artRecord_;
  SDL_Thread* statusThread_ = nullptr;
  SDL_Thread* artThread_ = nullptr;
  SDL_Thread* rebuildThread_ = nullptr;
  // After the art record: it hands that record to the art thread.
  std::unique_ptr<FullPlaying> fullPlaying_;
  int volIndex_ = 10;
  int view_ = MODE_LIBRARY;
  int playingFlag_ = 0;
  bool volumeDirty_ = true;

  // Frame-loop state.
  int command_ = -1;
  int prevCommand_ = -1;
  int queued_ = 0;  // set by the test driver only
  bool dirty_ = true;
  bool overlayShown_ = false;
  bool overlayDrawn_ = false;  // its buttons are on the screen
  bool popupShown_ = false;
  bool popupTrail_ = false;
  SDL_Rect popupTrailRect_{};
  bool keyboardShown_ = false;
  bool random_ = false;
  bool repeat_ = false;
  int localChanges_ = 0;
  std::unique_ptr<mpd_Status> localStatus_;
  StatusHandOut handOut_;  // what every screen reads this frame
  bool quit_ = false;
  bool stopDaemon_ = false;
  long frameDur_ = 0;
  int measuredFps_ = 0;
  int frameCount_ = 0;
  long long framesRun_ = 0;  // read by the test driver only
  GuiPos pos_;
  StickState stick_;
  Stopwatch frameClock_;
  Stopwatch windowClock_;
  int framePeriod_ = 66666;
};
