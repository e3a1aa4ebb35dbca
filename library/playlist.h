// The play-queue screen (view 1), and the one place other screens ask about
// queue entries: title, artist and codec label of a position.
#pragma once

#include <string>
#include <vector>

#include "core/commands.h"
#include "core/scroller.h"

class Playlist : public Scroller {
public:
  struct songInfo_t {
    std::string title;   // the file path when the song has no title
    std::string artist;
    std::string file;
  };

  Playlist(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg, TTF_Font* font,
           Config& config, SDL_Rect& listRect, int rowHeight, int rows);

  void load(std::string unused);
  void updateStatus(int changes, const mpd_Status* status, int localChanges,
                    const mpd_Status* localStatus, int keepElapsed);
  int processCommand(int command, int& localChanges, const mpd_Status* localStatus, int unused1,
                     int volIndex, long holdTime, GuiPos& pos);
  void draw(bool force, long frameDuration, bool covered);
  void initAll();
  void initItemIndexLookup() override;

  // pos -1 means the current song; a position outside the queue gives "".
  std::string nowPlayingTitle(int pos);
  std::string nowPlayingArtist(int pos);
  std::string nowPlayingFormat(int pos);

  // Saved-playlist helpers (library/plBrowserQueue.cpp). After a save under
  // name: moves the playlist counter on when name is the proposal it made.
  void setNextNumOnSave(std::string name);
  // Fills the queue with 65 songs picked at random from the whole library;
  // the queue is emptied only once the library listing has arrived.
  void initRandomPlaylist();

  int queueEnd = -1;

protected:
  int viewMode = 0;
  int elapsed = 0;
  int nowPlayingPos = -1;
  std::vector<std::string> allFiles;
  int moveFrom = -1;
  std::vector<int> randomPicks;
  std::vector<songInfo_t> songInfos;

private:
  // What the rows need beyond songInfos to be rebuilt from a change report.
  struct Entry {
    int id = -1;          // queue id
    bool titled = false;  // the song has a title tag (songInfo_t::title may be the path)
  };

  void loadAll(long long version);
  bool loadChanges(const mpd_Status& status);
  bool applyFewChanges(const std::vector<std::pair<int, int>>& changes, size_t newLen,
                       size_t oldLen);
  bool applyManyChanges(const std::vector<std::pair<int, int>>& changes,
                        const mpd_Status& status, size_t newLen, size_t oldLen);
  void setRow(size_t pos, const MpdSong& song);
  void afterLoad();
  void relabel();
  std::string labelOf(const songInfo_t& info, const Entry& entry) const;
  void appendSong(const MpdSong& song);
  void queueNext();
  void seekBy(int seconds);

  std::vector<Entry> entries;   // parallel to listing and songInfos
  long long loadedVersion = -1;  // queue version the rows reflect; -1: read it all
  int labelledMode = 0;          // viewMode the row labels were made in
  int songTotal = 0;             // length of the current song, the seek limit
};
