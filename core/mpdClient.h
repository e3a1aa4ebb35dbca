// The commands the screens send to the daemon, over one link (core/mpdLink).
// Replies are copied into plain records right away. A server error (ACK)
// fails that command only; a transport fault (time-out, closed socket, a
// reply line too long for the client library, a command too long to send, a
// reply that never ends, a malformed line) fails that one exchange: the
// socket is closed and a later command opens a new one when its owner allows.
// Not locked: callers share a connection under the frame mutex.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/mpdLink.h"

struct mpd_entity;

// The daemon's status. Fields the reply leaves out read -1 (volume, queue
// length, queue version, play state, crossfade) or 0 (all others), so a
// daemon with no current song reports song position 0; hasSong tells that
// apart from the first entry (songPosition gives what the screens show).
struct mpd_Status {
  int volume = -1;
  int repeat = 0;
  int random = 0;
  int playlistLength = -1;
  long long playlist = -1;  // queue version
  int state = -1;           // 1 stop, 2 play, 3 pause
  int crossfade = -1;
  int song = 0;    // queue position of the current song
  int songid = 0;
  int elapsedTime = 0;  // whole seconds
  int totalTime = 0;
  int bitRate = 0;  // kbit/s
  unsigned sampleRate = 0;
  int bits = 0;
  int channels = 0;
  int updatingDb = 0;  // update job id, 0 when none
  bool hasSong = false;  // the reply names a current song
};

// The queue position of the current song, -1 when there is none.
inline int songPosition(const mpd_Status& status) { return status.hasSong ? status.song : -1; }

constexpr int MPD_STATUS_STATE_STOP = 1;
constexpr int MPD_STATUS_STATE_PLAY = 2;
constexpr int MPD_STATUS_STATE_PAUSE = 3;

// One song as the daemon describes it. An absent tag is an empty text.
struct MpdSong {
  std::string file;
  std::string title;
  std::string artist;
  std::string album;
  std::string genre;
  std::string name;  // stream name
  std::string track;
  std::string date;
  std::string composer;
  std::string disc;
  std::string performer;
  std::string comment;
  int pos = -1;       // queue position, -1 outside the queue
  int id = -1;        // queue id
  int duration = 0;   // seconds
};

// One item of a listing.
struct MpdEntity {
  enum class Type { Song, Directory, Playlist, Unknown };
  Type type = Type::Unknown;
  std::string path;  // directory or playlist path; the file for songs
  MpdSong song;      // filled for songs
};

class mpd_Connection {
public:
  // Connects at once; a failed connect leaves the connection closed, and
  // every command answers "no reply" until a reconnect succeeds. host "" and
  // port 0 take libmpdclient's defaults. timeoutSeconds bounds every exchange
  // as a whole, also while a reply keeps arriving.
  mpd_Connection(const std::string& host, int port, int timeoutSeconds);
  ~mpd_Connection();
  mpd_Connection(const mpd_Connection&) = delete;
  mpd_Connection& operator=(const mpd_Connection&) = delete;

  bool alive() const { return link_.alive(); }
  // Lets the next command on a closed connection try one new connect. Its
  // owner calls this at its own pace (the frame loop once per frame, the
  // polling thread once per cycle), so a dead daemon costs at most one
  // attempt each; a failed attempt also holds the next back briefly.
  void allowReconnect() { link_.allowReconnect(); }
  // The daemon's message of the last failed command (ACK or transport).
  const std::string& lastError() const { return link_.lastError(); }
  // The link under the commands, for an owner that reopens it itself.
  MpdLink& link() { return link_; }

  std::unique_ptr<mpd_Status> status();
  std::unique_ptr<MpdSong> currentSong();

  bool play(int pos);
  bool playId(int id);
  bool pause(bool on);
  bool stop();
  bool next();
  bool previous();
  bool seek(int pos, int seconds);
  bool setVolume(int percent);
  bool setRandom(bool on);
  bool setRepeat(bool on);
  bool clear();
  bool add(const std::string& uri);
  // Appends every uri ("add"), many to one round trip (command lists kept
  // within the daemon's limit for one list). A refused uri is skipped and
  // the rest still go. The number of entries added.
  int addAll(const std::vector<std::string>& uris);
  // Queue id of the new entry, -1 on failure; pos -1 appends.
  int addId(const std::string& uri, int pos = -1);
  bool deletePos(int pos);
  bool move(int from, int to);
  bool moveId(int id, int to);
  bool loadPlaylist(const std::string& name);
  bool savePlaylist(const std::string& name);
  bool removePlaylist(const std::string& name);
  // The update job id, 0 on failure.
  int update(const std::string& path);
  // Tells the daemon to end. The daemon closes the connection.
  bool kill();

  // Queue entries [start, end) ("playlistinfo start:end"). An end past the
  // queue is cut by the daemon. False when the listing failed or broke off.
  bool queueRange(unsigned start, unsigned end, std::vector<MpdEntity>& out);
  // Positions and ids changed since the given queue version ("plchangesposid").
  bool queueChangesPosId(long long version, std::vector<std::pair<int, int>>& out);
  std::unique_ptr<MpdSong> queueSongById(int id);
  // Queue entries with only what the queue screen keeps (file, title,
  // artist, position, id; absent tags empty), read straight from the
  // reply's lines into texts reused from entry to entry: no song records
  // are built and no time stamps parsed. The texts are valid during the
  // call only. An item that is no song comes with song false and its path
  // as file. A reply that breaks off hands on the entries before the fault.
  struct QueueTags {
    bool song;
    const std::string &file, &title, &artist;
    int pos, id;
  };
  using QueueTagsFn = std::function<void(const QueueTags&)>;
  // Entries [start, end) ("playlistinfo start:end").
  bool queueRangeTags(unsigned start, unsigned end, const QueueTagsFn& each);
  // Entries changed since the given queue version ("plchanges").
  bool queueChangesTags(long long version, const QueueTagsFn& each);
  // The entry with the given queue id ("playlistid").
  bool queueTagsById(int id, const QueueTagsFn& each);
  // Whether the daemon's database may have changed (songs retagged) since
  // this was last asked; true the first time, on any failure, and on a new
  // connection whose database stamp is not the last one seen, so a caller
  // only ever trusts a "no".
  bool databaseChanged();
  // Waits up to ms for the daemon to tell that an update of its database
  // began or ended ("idle update"), at once when one did since this
  // connection last asked. True when the exchange worked, whether the event
  // came or the time was up; false when it was refused or the link lost.
  bool waitForUpdateEvent(int ms);
  // The daemon's database time stamp ("stats" db_update, seconds); 0 for a
  // daemon without a database, -1 when it could not be read.
  long long databaseStamp();
  // The file and queue id of the entry at pos, asked for without any tag:
  // an entry whose tags are too long to read still gives its name.
  bool queueFileAt(unsigned pos, std::string& file, int& id);
  bool lsinfo(const std::string& path, std::vector<MpdEntity>& out);
  // Every song file under path ("listall").
  bool listAll(const std::string& path, std::vector<std::string>& files);
  // Every song under path with its tags ("listallinfo"), one call per song;
  // the callback returns false to stop early (the listing is still drained).
  bool listAllInfo(const std::string& path, const std::function<bool(const MpdSong&)>& each);
  // The same listing read straight from the reply's lines, with only what a
  // song table keeps (file, title, artist, album, genre; absent tags empty):
  // no song records are built and no time stamps parsed. The texts are
  // valid during the call only. The connection asks for only these tags
  // from then on (a rebuild's own connection).
  struct SongTags {
    const std::string &file, &title, &artist, &album, &genre;
  };
  bool listAllTags(const std::string& path, const std::function<bool(const SongTags&)>& each);
  // Albums of an artist ("list album artist X").
  bool listAlbums(const std::string& artist, std::vector<std::string>& out);
  bool listPlaylists(std::vector<std::string>& out);

private:
  // Each entity of the reply in turn; the callback does not keep it.
  bool receiveEntities(const std::function<void(const mpd_entity*)>& each);
  bool receiveEntities(std::vector<MpdEntity>& out);
  // The values of the reply's pairs named name.
  bool receiveValues(const char* name, std::vector<std::string>& out);
  std::unique_ptr<MpdSong> receiveFirstSong(bool sent);
  bool receiveQueueTags(bool sent, const QueueTagsFn& each);

  MpdLink link_;
  unsigned watchedLink_ = 0;  // the link generation databaseChanged() last asked on
  long long watchedStamp_ = -1;  // the database stamp as of its last answer
};
