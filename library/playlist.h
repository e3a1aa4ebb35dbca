// The play-queue screen (view 1), and the one place other screens ask about
// queue entries: title, artist and codec label of a position.
#pragma once

#include <string>
#include <vector>

#include "core/commands.h"
#include "core/rowPage.h"
#include "core/scroller.h"
#include "library/queueMirror.h"

class Playlist : public Scroller {
public:
  Playlist(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg, TTF_Font* font,
           Config& config, SDL_Rect& listRect, int rowHeight, int rows);

  void load(std::string unused);
  // The frame's status as the loop hands it out.
  void updateStatus(int changes, const mpd_Status* status, int keepElapsed);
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

  // Bytes the copy of the queue holds.
  size_t queueBytes() const { return mirror.memoryBytes(); }
  // The queue version the rows reflect (-1 before the first full read).
  long long queueVersion() const { return mirror.version(); }

  int queueEnd = -1;

protected:
  int viewMode = 0;
  int elapsed = 0;
  int nowPlayingPos = -1;
  std::vector<std::string> allFiles;
  int moveFrom = -1;
  std::vector<int> randomPicks;
  // The daemon's queue: one row per entry, in the same order.
  QueueMirror mirror;

  // Rows are labelled only for the page shown (a whole library queued
  // would otherwise hold a label per entry).
  size_t rowCount() const override { return mirror.size(); }
  const ListEntry& row(size_t i) override;

private:
  void afterLoad();
  std::string labelOf(const QueueEntry& entry) const;
  void dropStaleBand();
  void queueNext();
  void seekBy(int seconds);

  RowPage labelled;      // emptied when the queue changes
  int labelledMode = 0;  // viewMode the page was labelled in
  mutable std::string labelScratch;
  int songTotal = 0;     // length of the current song, the seek limit
};
