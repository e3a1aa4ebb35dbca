// The library at 100,000 songs, against a real mpd serving a generated
// database (bench/bigLibrary.h) and a real song database file:
//  - the rebuild against the raw "listallinfo" of the same daemon, in
//    interleaved rounds: a first fill into a new file, an unchanged rescan,
//    a rescan that changes every row; peak memory of a first fill;
//  - every level-0 view opened and drawn, and the drill-downs below them;
//  - a whole genre added to the queue;
//  - peak memory of a fresh process browsing everything;
//  - how long a rebuild started with the daemon's own update ends after it.
// Run: build/bench/library_bench [songs] [bare|rebuild] (about a minute).
// "bare" uses a table without the shipped indexes, for comparison;
// "rebuild" stops after the rebuild's figures.
#include <mpd/client.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bigLibrary.h"
#include "core/commands.h"
#include "dialogs/keyboard.h"
#include "library/browser.h"
#include "library/playlist.h"
#include "library/songDb.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

double nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double lowest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

double highest(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

double timed(const std::function<void()>& run) {
  const double t0 = nowMs();
  run();
  return nowMs() - t0;
}

long peakKb() {
  const std::string status = readFile("/proc/self/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// The daemon's listing as libmpdclient gives it, every entity received and
// freed: what any client pays for the same reply.
long rawListing(int port) {
  mpd_connection* c = mpd_connection_new("127.0.0.1", static_cast<unsigned>(port), 60000);
  long songs = 0;
  if (c && mpd_send_list_all_meta(c, nullptr)) {
    while (mpd_entity* e = mpd_recv_entity(c)) {
      if (mpd_entity_get_type(e) == MPD_ENTITY_TYPE_SONG) ++songs;
      mpd_entity_free(e);
    }
    mpd_response_finish(c);
  }
  if (c) mpd_connection_free(c);
  return songs;
}

long tableRows() {
  sqlite3* db = nullptr;
  sqlite3_open("songdb", &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select count(*) from songs", -1, &st, nullptr);
  const long n = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// A statement on songdb from a connection of its own, as another program.
void sql(const std::string& statement) {
  sqlite3* db = nullptr;
  sqlite3_open("songdb", &db);
  char* error = nullptr;
  if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::printf("%s: %s\n", statement.c_str(), error ? error : "?");
    std::exit(1);
  }
  sqlite3_close(db);
}

// Every index the schema names is there.
bool indexesPresent(const std::string& schema) {
  long wanted = 0;
  for (size_t at = 0; (at = schema.find("create index", at)) != std::string::npos; ++at) ++wanted;
  sqlite3* db = nullptr;
  sqlite3_open("songdb", &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select count(*) from sqlite_master where type = 'index' and "
                         "tbl_name = 'songs'", -1, &st, nullptr);
  const long n = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n == wanted;
}

// The fill run: one rebuild into the (empty) table in the working
// directory; prints the peak before and after.
int fillOnce(int port) {
  SongDb songDb("127.0.0.1", port, 60);
  const long before = peakKb();
  const int saved = dup(1);
  freopen("/dev/null", "w", stdout);
  const bool ok = songDb.update();
  std::fflush(stdout);
  dup2(saved, 1);
  std::printf("%ld %ld\n", before, ok ? peakKb() : -1);
  return ok ? 0 : 1;
}

struct Library : Browser {
  using Browser::Browser;
  using Browser::songPaths;
  using Scroller::curItem;
  using Scroller::lastItem;
  using Scroller::listing;
  // The cursor onto the row with this text, then select it, then draw.
  void open(const std::string& text, int command = LIB_SELECT) {
    for (size_t i = 0; i < listing.size(); ++i)
      if (listing[i].first == text) {
        curItem = static_cast<int>(i);
        makeCurItemVisible();
        draw(true, 0, false);  // the row becomes the current one
        GuiPos none{};
        processCommand(command, none);
        draw(false, 0, false);
        return;
      }
    std::fprintf(stderr, "no row %s among %zu rows:", text.c_str(), listing.size());
    for (size_t i = 0; i < listing.size() && i < 5; ++i) std::fprintf(stderr, " [%s]", listing[i].first.c_str());
    std::fprintf(stderr, "\n");
    std::exit(1);
  }
  void home() {
    GuiPos none{};
    processCommand(TOGGLE_VIEW, none);
    draw(true, 0, false);
  }
};

}  // namespace

// SDL, the screen, the list font and the list's geometry, as the program
// has them.
struct Screen {
  Screen() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0) return;
    screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
    bg.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xf800, 0x07e0, 0x001f, 0));
    font = openFont(kFont, 12);
    if (!font) return;
    rowHeight = TTF_FontLineSkip(font.get());
    rows = (listRect.h - 2 * rowHeight) / rowHeight + 1;
  }
  ~Screen() {
    font.reset();
    bg.reset();
    TTF_Quit();
    SDL_Quit();
  }
  bool ok() const { return screen && bg && font; }
  SDL_Surface* screen = nullptr;
  SurfacePtr bg;
  FontPtr font;
  SDL_Rect listRect{0, 34, 320, 172};
  int rowHeight = 0;
  int rows = 0;
};

// The memory run: the screen over the song database in the working
// directory and the daemon at port; prints the peak before and after.
int browseEverything(int port) {
  Screen s;
  if (!s.ok()) return 1;
  Config config(std::string("bench.conf"));
  SDL_Surface* screen = s.screen;
  SDL_Surface* bg = s.bg.get();
  TTF_Font* font = s.font.get();
  SDL_Rect& listRect = s.listRect;
  const int rowHeight = s.rowHeight, rows = s.rows;
  mpd_Connection conn("127.0.0.1", port, 30);
  SongDb songDb("127.0.0.1", port, 30);
  Keyboard keyboard(screen, config);
  Playlist playlist(&conn, screen, bg, font, config, listRect, rowHeight, rows);
  const int saved = dup(1);
  freopen("/dev/null", "w", stdout);
  Library browse(&conn, screen, bg, font, listRect, config, rowHeight, rows, songDb, keyboard,
                 playlist);
  browse.draw(true, 0, false);
  const long before = peakKb();
  auto toEnd = [&] {
    GuiPos none{};
    for (int i = 0; i < 2 && browse.curItem != browse.lastItem; ++i) {
      browse.processCommand(RIGHT, none);
      browse.draw(false, 0, false);
    }
    browse.curItem = browse.lastItem;  // the last page, as paging gets there
    browse.makeCurItemVisible();
    browse.draw(true, 0, false);
  };
  const std::vector<std::vector<std::string>> paths = {
      {"All songs"}, {"Artists"}, {"Albums"}, {"Genres"}, {"Folders"},
      {"Artists", "Artist 0077"}, {"Artists", "Artist 0077", "Album 0077-3"},
      {"Artists", "Artist 0077", "All songs by this artist"}, {"Albums", "Album 0123-2"},
      {"Genres", "Genre 07"}, {"Genres", "Genre 07", "Album 0002-2"}, {"All songs"}};
  for (const auto& path : paths) {
    browse.home();
    for (const auto& row : path) browse.open(row);
    toEnd();
  }
  const long after = peakKb();
  std::fflush(stdout);
  dup2(saved, 1);
  std::printf("%ld %ld\n", before, after);
  return 0;
}

int main(int argc, char** argv) {
  const int songs = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (argc > 3 && std::strcmp(argv[2], "browse") == 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    return browseEverything(std::atoi(argv[3]));
  }
  if (argc > 3 && std::strcmp(argv[2], "fill") == 0) return fillOnce(std::atoi(argv[3]));
  const bool bare = argc > 2 && std::strcmp(argv[2], "bare") == 0;
  const bool rebuildOnly = argc > 2 && std::strcmp(argv[2], "rebuild") == 0;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  BigLibrary lib(songs);
  TempDir dir;
  if (chdir(dir.path().c_str()) != 0) return 1;
  const std::string schema = bare ? "create table songs(path text, album text, title text, "
                                    "artist text, genre text);"
                                  : readFile(TOVIK_SOURCE_DIR "/dist/songdb.sql");
  // A new song database file, as an install makes it.
  auto newFile = [&schema] {
    unlink("songdb");
    sqlite3* db = nullptr;
    sqlite3_open("songdb", &db);
    sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
  };
  newFile();
  std::printf("library of %d songs, %s table\n", songs, bare ? "bare" : "indexed");
  auto fresh = std::make_unique<SongDb>("127.0.0.1", lib.port(), 60);

  // The rebuild against the raw listing, interleaved: in each round the raw
  // listing, a first fill into a new file, an unchanged rescan, and a
  // rescan after which every row differs (the table's genres changed behind
  // the rebuild's back, untimed). Each ratio is against the round's raw.
  {
    struct Series {
      const char* name;
      std::vector<double> ms, ratio;
    };
    Series raw{"raw listallinfo", {}, {}}, fill{"first fill (new file)", {}, {}},
        unchanged{"unchanged rescan", {}, {}}, changed{"rescan, every row changed", {}, {}};
    auto rebuild = [&](Series& series, double rawMs) {
      std::fflush(stdout);
      const int saved = dup(1);
      freopen("/dev/null", "w", stdout);
      bool ok = false;
      const double ms = timed([&] { ok = fresh->update(); });
      std::fflush(stdout);
      dup2(saved, 1);
      close(saved);
      if (!ok || tableRows() != songs || !indexesPresent(schema)) {
        std::printf("%s failed: table %ld\n", series.name, tableRows());
        std::exit(1);
      }
      series.ms.push_back(ms);
      series.ratio.push_back(ms / rawMs);
    };
    for (int round = 0; round < 5; ++round) {
      long listed = 0;
      const double a = timed([&] { listed = rawListing(lib.port()); });
      if (listed != songs) {
        std::printf("raw listing gave %ld songs\n", listed);
        return 1;
      }
      raw.ms.push_back(a);
      raw.ratio.push_back(1);
      fresh.reset();
      newFile();
      fresh = std::make_unique<SongDb>("127.0.0.1", lib.port(), 60);
      rebuild(fill, a);
      rebuild(unchanged, a);
      sql("update songs set genre = genre || '*'");
      rebuild(changed, a);
    }
    struct stat file {};
    stat("songdb", &file);
    std::printf("rebuild against the raw listing, %d interleaved rounds, medians (range); "
                "songdb now %.1f MB:\n",
                static_cast<int>(raw.ms.size()), static_cast<double>(file.st_size) / 1048576.0);
    for (const Series* series : {&raw, &fill, &unchanged, &changed}) {
      std::printf("  %-28s %6.0f ms (%.0f-%.0f)  ratio %.2f (%.2f-%.2f)\n", series->name,
                  median(series->ms), lowest(series->ms), highest(series->ms),
                  median(series->ratio), lowest(series->ratio), highest(series->ratio));
    }
  }

  // Peak memory of a fresh process (this program again) filling a new
  // table.
  {
    fresh.reset();
    newFile();
    std::fflush(stdout);
    runCommand("'/proc/" + std::to_string(getpid()) + "/exe' " + std::to_string(songs) +
               " fill " + std::to_string(lib.port()) + " > peak");
    long before = 0, after = 0;
    if (std::FILE* in = std::fopen("peak", "r")) {
      if (std::fscanf(in, "%ld %ld", &before, &after) != 2) before = after = -1;
      std::fclose(in);
    }
    std::printf("peak RSS of a fresh process filling the table: %.1f MB (%.1f MB before)\n",
                static_cast<double>(after) / 1024.0, static_cast<double>(before) / 1024.0);
    if (tableRows() != songs) {
      std::printf("the fill in the fresh process failed\n");
      return 1;
    }
    fresh = std::make_unique<SongDb>("127.0.0.1", lib.port(), 60);
  }
  if (rebuildOnly) return 0;

  auto sdl = std::make_unique<Screen>();
  if (!sdl->ok()) {
    std::printf("no screen or font: %s\n", SDL_GetError());
    return 1;
  }
  writeFile("bench.conf", "skin=default\nsk_main_itemColor=255,255,255\n"
                          "sk_main_curItemColor=255,255,0\ndrawIcons=1\n" +
                              readFile(TOVIK_SOURCE_DIR "/languages/us-en"));
  if (symlink(TOVIK_SOURCE_DIR "/skins", "skins") != 0) {
    std::printf("cannot link the skins\n");
    return 1;
  }
  Config config(std::string("bench.conf"));
  SDL_Surface* screen = sdl->screen;
  SDL_Surface* bg = sdl->bg.get();
  TTF_Font* font = sdl->font.get();
  SDL_Rect& listRect = sdl->listRect;
  const int rowHeight = sdl->rowHeight, rows = sdl->rows;
  auto conn = lib.connect();
  auto check = lib.connect();
  Keyboard keyboard(screen, config);
  Playlist playlist(conn.get(), screen, bg, font, config, listRect, rowHeight, rows);
  auto view = std::make_unique<Library>(conn.get(), screen, bg, font, listRect, config, rowHeight,
                                        rows, *fresh, keyboard, playlist);
  view->draw(true, 0, false);
  const int saved = dup(1);
  freopen("/dev/null", "w", stdout);  // the screens' own lines

  struct Step {
    const char* name;
    std::vector<std::string> before;  // rows opened first, untimed
    std::string row;
  };
  const Step levelZero[] = {{"artists", {}, "Artists"},
                            {"albums", {}, "Albums"},
                            {"genres", {}, "Genres"},
                            {"all songs", {}, "All songs"}};
  const Step drillDowns[] = {
      {"albums of an artist", {"Artists"}, "Artist 0077"},
      {"songs of an artist's album", {"Artists", "Artist 0077"}, "Album 0077-3"},
      {"all songs of an artist", {"Artists", "Artist 0077"}, "All songs by this artist"},
      {"songs of an album", {"Albums"}, "Album 0123-2"},
      {"albums of a genre", {"Genres"}, "Genre 07"},
      {"songs of a genre's album", {"Genres", "Genre 07"}, "Album 0002-2"},
      {"a folder", {"Folders"}, "Artist 0050"},
  };
  std::vector<std::string> lines;
  auto measure = [&](const Step& step) {
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
      view->home();
      for (const auto& row : step.before) view->open(row);
      times.push_back(timed([&] { view->open(step.row); }));
    }
    char line[200];
    std::snprintf(line, sizeof line, "  %-32s median %7.2f ms (%d rows)", step.name,
                  median(times), view->lastItem + 1);
    lines.push_back(line);
  };
  lines.push_back("level-0 views, opened and drawn:");
  for (const Step& step : levelZero) measure(step);
  lines.push_back("drill-downs, opened and drawn:");
  for (const Step& step : drillDowns) measure(step);

  // A whole genre replaces the queue.
  std::vector<double> adds;
  size_t queued = 0;
  for (int i = 0; i < 5; ++i) {
    check->clear();
    view->home();
    view->open("Genres");
    adds.push_back(timed([&] { view->open("Genre 07", LIB_ADD_AS_PL); }));
    std::vector<MpdEntity> entities;
    queued = 0;
    for (unsigned start = 0;; start += 1000) {
      entities.clear();
      check->queueRange(start, start + 1000, entities);
      queued += entities.size();
      if (entities.size() < 1000) break;
    }
  }
  char line[200];
  std::snprintf(line, sizeof line, "a genre as the queue: median %.1f ms for %zu songs",
                median(adds), queued);
  lines.push_back(line);
  {
    std::vector<double> q, a;
    for (int i = 0; i < 5; ++i) {
      check->clear();
      SongDb::Songs found;
      q.push_back(timed([&] { found = fresh->getSongsInGenre("Genre 07", ""); }));
      std::vector<std::string> paths;
      for (auto& f : found) paths.push_back(f.second);
      a.push_back(timed([&] { conn->addAll(paths); }));
    }
    std::snprintf(line, sizeof line, "   of which the query %.1f ms, the command lists %.1f ms",
                  median(q), median(a));
    lines.push_back(line);
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  for (const auto& l : lines) std::printf("%s\n", l.c_str());
  view.reset();

  // Peak memory of a fresh process (this program again) that browses
  // everything and pages to the end of each listing.
  std::fflush(stdout);
  runCommand("'/proc/" + std::to_string(getpid()) + "/exe' " + std::to_string(songs) +
             " browse " + std::to_string(lib.port()) + " > peak");
  long before = 0, after = 0;
  if (std::FILE* in = std::fopen("peak", "r")) {
    if (std::fscanf(in, "%ld %ld", &before, &after) != 2) before = after = -1;
    std::fclose(in);
  }
  std::printf("peak RSS of a fresh process browsing everything: %.1f MB (%.1f MB before the "
              "first listing)\n",
              static_cast<double>(after) / 1024.0, static_cast<double>(before) / 1024.0);

  sdl.reset();

  // A rebuild started with the daemon's own update ends soon after it.
  {
    // Enough files that the daemon's own rescan takes a while.
    TempDir music;
    const std::string song =
        TestMpd::sharedLibrary() + "/Aurora Vale/Northern Lights/01 First Light.ogg";
    runCommand("mkdir -p '" + music.path() + "/many' && for i in $(seq 1 1500); do cp '" + song +
               "' '" + music.path() + "/many/'$i.ogg; done");
    TestMpd small(music.path());
    auto c = small.connect();
    std::vector<double> late, daemonTook;
    for (int i = 0; i < 5; ++i) {
      SongDb smallDb("127.0.0.1", small.port(), 5);
      std::atomic<double> daemonDone{0};
      std::atomic<bool> watching{true};
      small.mpc("rescan");
      const double start = nowMs();
      std::thread watch([&] {
        auto w = small.connect();
        while (watching) {
          auto st = w->status();
          if (st && st->updatingDb == 0) {
            daemonDone = nowMs();
            return;
          }
          usleep(2000);
        }
      });
      const int keep = dup(1);
      freopen("/dev/null", "w", stdout);
      smallDb.update();
      const double end = nowMs();
      std::fflush(stdout);
      dup2(keep, 1);
      close(keep);
      watching = false;
      watch.join();
      late.push_back(end - std::max(start, daemonDone.load()));
      daemonTook.push_back(daemonDone.load() - start);
    }
    std::printf("rebuild begun with the daemon's rescan of 1500 files (median %.0f ms) ends %.0f "
                "ms (median) after it\n",
                median(daemonTook), median(late));
  }
  if (chdir("/") != 0) return 1;
  return 0;
}
