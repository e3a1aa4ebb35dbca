#include "core/mpdClient.h"

#include <mpd/client.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Index 0 takes the first value of a tag that has several. A missing tag comes back null, which
// std::string must not be built from.
std::string tag(const mpd_song* song, mpd_tag_type type) {
  const char* value = mpd_song_get_tag(song, type, 0);
  return value ? value : "";
}

// Copies every text, so the caller keeps ownership of the song and may free it, or the entity that
// holds it, right afterwards.
MpdSong copySong(const mpd_song* song) {
  MpdSong out;
  out.file = mpd_song_get_uri(song);
  out.title = tag(song, MPD_TAG_TITLE);
  out.artist = tag(song, MPD_TAG_ARTIST);
  out.album = tag(song, MPD_TAG_ALBUM);
  out.genre = tag(song, MPD_TAG_GENRE);
  out.name = tag(song, MPD_TAG_NAME);
  out.track = tag(song, MPD_TAG_TRACK);
  out.date = tag(song, MPD_TAG_DATE);
  out.composer = tag(song, MPD_TAG_COMPOSER);
  out.disc = tag(song, MPD_TAG_DISC);
  out.performer = tag(song, MPD_TAG_PERFORMER);
  out.comment = tag(song, MPD_TAG_COMMENT);
  out.pos = static_cast<int>(mpd_song_get_pos(song));
  out.id = static_cast<int>(mpd_song_get_id(song));
  // libmpdclient reports 0 for both "no position" and position 0 of a
  // listing outside the queue; an id of 0 marks a song outside the queue.
  if (out.id == 0) out.pos = -1;
  // Must come after the test for pos: once id is -1 it no longer equals 0. A song listed outside
  // the queue, with pos 0 and id 0, leaves as -1 and -1.
  if (out.id == 0) out.id = -1;
  out.duration = static_cast<int>(mpd_song_get_duration(song));
  return out;
}

// A number of a reply line (0 when there is none), read without the
// locale and error handling of atoi: queue listings hold one per line.
int number(const char* text) {
  int value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

}  // namespace

mpd_Connection::mpd_Connection(const std::string& host, int port, int timeoutSeconds)
    : link_(host, port, timeoutSeconds) {}

mpd_Connection::~mpd_Connection() = default;

std::unique_ptr<mpd_Status> mpd_Connection::status() {
  if (!link_.begin()) return nullptr;
  std::unique_ptr<mpd_status, void (*)(mpd_status*)> raw(mpd_status_begin(), mpd_status_free);
  if (!raw) return nullptr;
  const bool sent = mpd_send_status(link_.raw());
  if (sent) {
    while (mpd_pair* pair = link_.nextPair()) {
      mpd_status_feed(raw.get(), pair);
      link_.returnPair(pair);
    }
  }
  if (!link_.check() || !sent) return nullptr;
  auto out = std::make_unique<mpd_Status>();
  out->volume = mpd_status_get_volume(raw.get());
  out->repeat = mpd_status_get_repeat(raw.get()) ? 1 : 0;
  out->random = mpd_status_get_random(raw.get()) ? 1 : 0;
  out->playlistLength = static_cast<int>(mpd_status_get_queue_length(raw.get()));
  out->playlist = mpd_status_get_queue_version(raw.get());
  const mpd_state state = mpd_status_get_state(raw.get());
  out->state = state == MPD_STATE_UNKNOWN ? -1 : static_cast<int>(state);
  out->crossfade = static_cast<int>(mpd_status_get_crossfade(raw.get()));
  const int pos = mpd_status_get_song_pos(raw.get());
  out->song = pos < 0 ? 0 : pos;
  out->hasSong = pos >= 0;
  const int id = mpd_status_get_song_id(raw.get());
  out->songid = id < 0 ? 0 : id;
  out->elapsedTime = static_cast<int>(mpd_status_get_elapsed_time(raw.get()));
  out->totalTime = static_cast<int>(mpd_status_get_total_time(raw.get()));
  out->bitRate = static_cast<int>(mpd_status_get_kbit_rate(raw.get()));
  if (const mpd_audio_format* format = mpd_status_get_audio_format(raw.get())) {
    out->sampleRate = format->sample_rate;
    out->bits = format->bits;
    out->channels = format->channels;
  }
  out->updatingDb = static_cast<int>(mpd_status_get_update_id(raw.get()));
  return out;
}

std::unique_ptr<MpdSong> mpd_Connection::receiveFirstSong(bool sent) {
  std::unique_ptr<MpdSong> out;
  if (sent) {
    receiveEntities([&out](const mpd_entity* entity) {
      if (!out && mpd_entity_get_type(entity) == MPD_ENTITY_TYPE_SONG) {
        out = std::make_unique<MpdSong>(copySong(mpd_entity_get_song(entity)));
      }
    });
  }
  if (!link_.check() || !sent) return nullptr;
  return out;
}

std::unique_ptr<MpdSong> mpd_Connection::currentSong() {
  if (!link_.begin()) return nullptr;
  return receiveFirstSong(mpd_send_current_song(link_.raw()));
}

namespace {

unsigned u(int value) { return static_cast<unsigned>(value); }
const char* pathOrRoot(const std::string& path) { return path.empty() ? nullptr : path.c_str(); }

}  // namespace

bool mpd_Connection::play(int pos) { return link_.begin() && link_.finish(mpd_send_play_pos(link_.raw(), u(pos))); }
bool mpd_Connection::playId(int id) { return link_.begin() && link_.finish(mpd_send_play_id(link_.raw(), u(id))); }
bool mpd_Connection::pause(bool on) { return link_.begin() && link_.finish(mpd_send_pause(link_.raw(), on)); }
bool mpd_Connection::stop() { return link_.begin() && link_.finish(mpd_send_stop(link_.raw())); }
bool mpd_Connection::next() { return link_.begin() && link_.finish(mpd_send_next(link_.raw())); }
bool mpd_Connection::previous() { return link_.begin() && link_.finish(mpd_send_previous(link_.raw())); }

bool mpd_Connection::seek(int pos, int seconds) {
  return pos >= 0 && link_.begin() &&
         link_.finish(mpd_send_seek_pos(link_.raw(), u(pos), u(seconds < 0 ? 0 : seconds)));
}

bool mpd_Connection::setVolume(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  return link_.begin() && link_.finish(mpd_send_set_volume(link_.raw(), u(percent)));
}

bool mpd_Connection::setRandom(bool on) { return link_.begin() && link_.finish(mpd_send_random(link_.raw(), on)); }
bool mpd_Connection::setRepeat(bool on) { return link_.begin() && link_.finish(mpd_send_repeat(link_.raw(), on)); }
bool mpd_Connection::clear() { return link_.begin() && link_.finish(mpd_send_clear(link_.raw())); }
bool mpd_Connection::add(const std::string& uri) {
  return link_.begin() && link_.finish(mpd_send_add(link_.raw(), uri.c_str()));
}

int mpd_Connection::addAll(const std::vector<std::string>& uris) {
  // The daemon refuses a command list over 2 MiB by default; half of that
  // holds some 10,000 adds.
  constexpr size_t kListBytes = 1 << 20;
  int added = 0;
  size_t next = 0;
  while (next < uris.size() && link_.begin()) {
    // Sent as it is written: a list ends in a short segment that would
    // otherwise wait for the daemon's delayed acknowledgement of the last.
    const int noDelay = 1;
    setsockopt(mpd_connection_get_fd(link_.raw()), IPPROTO_TCP, TCP_NODELAY, &noDelay,
               sizeof noDelay);
    size_t end = next, bytes = 0;
    while (end < uris.size() && (end == next || bytes + uris[end].size() < kListBytes))
      bytes += uris[end++].size() + 8;
    bool sent = mpd_command_list_begin(link_.raw(), false);
    for (size_t i = next; sent && i < end; ++i) sent = mpd_send_add(link_.raw(), uris[i].c_str());
    sent = sent && mpd_command_list_end(link_.raw());
    if (sent) {
      while (mpd_pair* pair = link_.nextPair()) link_.returnPair(pair);
    }
    if (sent && link_.alive() && mpd_connection_get_error(link_.raw()) == MPD_ERROR_SUCCESS) {
      added += static_cast<int>(end - next);
      next = end;
      continue;
    }
    if (!link_.alive() || mpd_connection_get_error(link_.raw()) != MPD_ERROR_SERVER) {
      link_.check();
      break;
    }
    // The daemon ran the list up to the refused command and dropped the rest.
    const size_t refused =
        std::min(end - 1, next + mpd_connection_get_server_error_location(link_.raw()));
    added += static_cast<int>(refused - next);
    next = refused + 1;
    link_.check();
  }
  return added;
}

int mpd_Connection::addId(const std::string& uri, int pos) {
  if (!link_.begin()) return -1;
  const bool sent = pos < 0 ? mpd_send_add_id(link_.raw(), uri.c_str())
                            : mpd_send_add_id_to(link_.raw(), uri.c_str(), u(pos));
  std::vector<std::string> ids;
  if (!sent || !receiveValues("Id", ids) || ids.empty()) return -1;
  return std::atoi(ids.front().c_str());
}

bool mpd_Connection::deletePos(int pos) {
  return pos >= 0 && link_.begin() && link_.finish(mpd_send_delete(link_.raw(), u(pos)));
}

bool mpd_Connection::move(int from, int to) {
  return from >= 0 && to >= 0 && link_.begin() && link_.finish(mpd_send_move(link_.raw(), u(from), u(to)));
}

bool mpd_Connection::moveId(int id, int to) {
  return id >= 0 && to >= 0 && link_.begin() && link_.finish(mpd_send_move_id(link_.raw(), u(id), u(to)));
}

bool mpd_Connection::loadPlaylist(const std::string& name) {
  return link_.begin() && link_.finish(mpd_send_load(link_.raw(), name.c_str()));
}
bool mpd_Connection::savePlaylist(const std::string& name) {
  return link_.begin() && link_.finish(mpd_send_save(link_.raw(), name.c_str()));
}
bool mpd_Connection::removePlaylist(const std::string& name) {
  return link_.begin() && link_.finish(mpd_send_rm(link_.raw(), name.c_str()));
}

int mpd_Connection::update(const std::string& path) {
  if (!link_.begin()) return 0;
  std::vector<std::string> ids;
  if (!mpd_send_update(link_.raw(), pathOrRoot(path)) || !receiveValues("updating_db", ids) ||
      ids.empty())
    return 0;
  return std::atoi(ids.front().c_str());
}

bool mpd_Connection::kill() {
  if (!link_.begin()) return false;
  // Not in libmpdclient's command set; the daemon answers by closing.
  if (mpd_send_command(link_.raw(), "kill", nullptr)) {
    while (mpd_pair* pair = link_.nextPair()) link_.returnPair(pair);
  }
  link_.close();
  return true;
}

bool mpd_Connection::receiveEntities(const std::function<void(const mpd_entity*)>& each) {
  using EntityPtr = std::unique_ptr<mpd_entity, void (*)(mpd_entity*)>;
  EntityPtr current(nullptr, mpd_entity_free);
  // Read pair by pair (not mpd_recv_entity), so the deadline holds inside an
  // entity that never ends too.
  while (mpd_pair* pair = link_.nextPair()) {
    if (current && !mpd_entity_feed(current.get(), pair)) {
      each(current.get());
      current.reset();
    }
    if (!current) current.reset(mpd_entity_begin(pair));
    link_.returnPair(pair);
  }
  if (current && link_.check()) each(current.get());
  return link_.check();
}

bool mpd_Connection::receiveEntities(std::vector<MpdEntity>& out) {
  return receiveEntities([&out](const mpd_entity* entity) {
    MpdEntity item;
    switch (mpd_entity_get_type(entity)) {
      case MPD_ENTITY_TYPE_SONG:
        item.type = MpdEntity::Type::Song;
        item.song = copySong(mpd_entity_get_song(entity));
        item.path = item.song.file;
        break;
      case MPD_ENTITY_TYPE_DIRECTORY:
        item.type = MpdEntity::Type::Directory;
        item.path = mpd_directory_get_path(mpd_entity_get_directory(entity));
        break;
      case MPD_ENTITY_TYPE_PLAYLIST:
        item.type = MpdEntity::Type::Playlist;
        item.path = mpd_playlist_get_path(mpd_entity_get_playlist(entity));
        break;
      default:
        break;
    }
    out.push_back(std::move(item));
  });
}

bool mpd_Connection::receiveValues(const char* name, std::vector<std::string>& out) {
  while (mpd_pair* pair = link_.nextPair()) {
    if (std::strcmp(pair->name, name) == 0) out.emplace_back(pair->value);
    link_.returnPair(pair);
  }
  return link_.check();
}

bool mpd_Connection::queueRange(unsigned start, unsigned end, std::vector<MpdEntity>& out) {
  if (!link_.begin()) return false;
  if (!mpd_send_list_queue_range_meta(link_.raw(), start, end)) return link_.finish(false);
  return receiveEntities(out);
}

bool mpd_Connection::databaseChanged() {
  if (!link_.begin()) return true;
  const unsigned link = link_.generation();
  bool changed = false;
  if (watchedLink_ != link) {
    // A new connection hears only of changes made after it opened; one made
    // before shows in the database's stamp, which is compared with the
    // stamp as of the last answer.
    const long long stamp = databaseStamp();
    if (stamp < 0 || !link_.begin()) return true;
    changed = stamp != watchedStamp_;
    watchedStamp_ = stamp;
  }
  // "idle" answers at once with the events since this connection last
  // idled; otherwise "noidle" ends the wait with an empty answer (and after
  // an answer it is ignored), so this is one round trip either way.
  const bool sent = mpd_send_idle_mask(link_.raw(), MPD_IDLE_DATABASE) &&
                    mpd_send_noidle(link_.raw());
  bool event = false;
  if (sent) {
    while (mpd_pair* pair = link_.nextPair()) {
      if (std::strcmp(pair->name, "changed") == 0) event = true;
      link_.returnPair(pair);
    }
  }
  // Both answers from the one connection, or nothing is known.
  if (!link_.check() || !sent || link_.generation() != link) return true;
  watchedLink_ = link;
  // The stamp as of this answer, for the next connection to compare with.
  if (event) watchedStamp_ = databaseStamp();
  return changed || event;
}

long long mpd_Connection::databaseStamp() {
  if (!link_.begin()) return -1;
  long long stamp = 0;  // a daemon without a database has no stamp: it never changes
  const bool sent = mpd_send_stats(link_.raw());
  if (sent) {
    while (mpd_pair* pair = link_.nextPair()) {
      if (std::strcmp(pair->name, "db_update") == 0) stamp = std::atoll(pair->value);
      link_.returnPair(pair);
    }
  }
  if (!link_.check() || !sent) return -1;
  return stamp;
}

bool mpd_Connection::queueFileAt(unsigned pos, std::string& file, int& id) {
  if (!link_.begin() || !link_.finish(mpd_send_clear_tag_types(link_.raw())) || !link_.begin()) return false;
  std::vector<MpdEntity> one;
  const bool read = mpd_send_list_queue_range_meta(link_.raw(), pos, pos + 1)
                        ? receiveEntities(one)
                        : link_.finish(false);
  // The shown tags again for every later command.
  link_.askShownTags();
  if (!read || one.size() != 1 || one[0].type != MpdEntity::Type::Song) return false;
  file = one[0].song.file;
  id = one[0].song.id;
  return true;
}

bool mpd_Connection::queueChangesPosId(long long version, std::vector<std::pair<int, int>>& out) {
  if (!link_.begin()) return false;
  if (!mpd_send_queue_changes_brief(link_.raw(), static_cast<unsigned>(version))) return link_.finish(false);
  int pos = 0;
  while (mpd_pair* pair = link_.nextPair()) {
    if (std::strcmp(pair->name, "cpos") == 0) pos = number(pair->value);
    if (std::strcmp(pair->name, "Id") == 0) out.emplace_back(pos, number(pair->value));
    link_.returnPair(pair);
  }
  return link_.check();
}

namespace {

// The names of a listing's lines that the replies below read. A big listing
// has a million lines: one look at the first letter, then one comparison,
// instead of a comparison with every name.
enum class Key { File, Directory, Playlist, Title, Artist, Album, Genre, Pos, Id, Other };

Key keyOf(const char* name) {
  auto is = [name](const char* text, Key key) {
    return std::strcmp(name, text) == 0 ? key : Key::Other;
  };
  switch (name[0]) {
    case 'f': return is("file", Key::File);
    case 'd': return is("directory", Key::Directory);
    case 'p': return is("playlist", Key::Playlist);
    case 'T': return is("Title", Key::Title);
    case 'A': return name[1] == 'r' ? is("Artist", Key::Artist) : is("Album", Key::Album);
    case 'G': return is("Genre", Key::Genre);
    case 'P': return is("Pos", Key::Pos);
    case 'I': return is("Id", Key::Id);
    default: return Key::Other;
  }
}

// A line that begins a new item of a listing.
bool startsItem(Key key) {
  return key == Key::File || key == Key::Directory || key == Key::Playlist;
}

}  // namespace

bool mpd_Connection::receiveQueueTags(bool sent, const QueueTagsFn& each) {
  if (!sent) return link_.finish(false);
  std::string file, title, artist, next;  // reused: no allocation per entry
  int pos = -1, id = -1;
  enum class Item { None, Song, Other };
  Item item = Item::None;
  auto flush = [&] {
    if (item != Item::None) each(QueueTags{item == Item::Song, file, title, artist, pos, id});
  };
  while (mpd_pair* pair = link_.nextPair()) {
    // The pair goes back before the callback runs, which may throw.
    const Key key = keyOf(pair->name);
    const bool isFile = key == Key::File;
    const bool starts = startsItem(key) || item == Item::None;
    if (starts) {
      next = pair->value;
    } else if (item == Item::Song) {
      std::string* tag = nullptr;
      if (key == Key::Title) tag = &title;
      else if (key == Key::Artist) tag = &artist;
      else if (key == Key::Pos) pos = number(pair->value);
      else if (key == Key::Id) id = number(pair->value);
      if (tag && tag->empty()) *tag = pair->value;  // the first value counts, as for songs
    }
    link_.returnPair(pair);
    if (starts) {
      flush();
      file.swap(next);
      title.clear();
      artist.clear();
      pos = id = -1;
      // A line before any item's first one makes an item of its own, as
      // the client library's listing does.
      item = isFile ? Item::Song : Item::Other;
    }
  }
  // A reply that broke off leaves its last entry unfinished: not handed on.
  if (!link_.check()) return false;
  flush();
  return true;
}

bool mpd_Connection::queueRangeTags(unsigned start, unsigned end, const QueueTagsFn& each) {
  return link_.begin() && receiveQueueTags(mpd_send_list_queue_range_meta(link_.raw(), start, end), each);
}

bool mpd_Connection::queueChangesTags(long long version, const QueueTagsFn& each) {
  return link_.begin() &&
         receiveQueueTags(mpd_send_queue_changes_meta(link_.raw(), static_cast<unsigned>(version)),
                          each);
}

bool mpd_Connection::queueTagsById(int id, const QueueTagsFn& each) {
  return id >= 0 && link_.begin() &&
         receiveQueueTags(mpd_send_get_queue_song_id(link_.raw(), u(id)), each);
}

std::unique_ptr<MpdSong> mpd_Connection::queueSongById(int id) {
  if (id < 0 || !link_.begin()) return nullptr;
  return receiveFirstSong(mpd_send_get_queue_song_id(link_.raw(), u(id)));
}

bool mpd_Connection::lsinfo(const std::string& path, std::vector<MpdEntity>& out) {
  if (!link_.begin()) return false;
  if (!mpd_send_list_meta(link_.raw(), pathOrRoot(path))) return link_.finish(false);
  return receiveEntities(out);
}

bool mpd_Connection::listAll(const std::string& path, std::vector<std::string>& files) {
  if (!link_.begin()) return false;
  if (!mpd_send_list_all(link_.raw(), pathOrRoot(path))) return link_.finish(false);
  return receiveEntities([&files](const mpd_entity* entity) {
    if (mpd_entity_get_type(entity) == MPD_ENTITY_TYPE_SONG) {
      files.emplace_back(mpd_song_get_uri(mpd_entity_get_song(entity)));
    }
  });
}

bool mpd_Connection::listAllInfo(const std::string& path,
                                 const std::function<bool(const MpdSong&)>& each) {
  if (!link_.begin()) return false;
  if (!mpd_send_list_all_meta(link_.raw(), pathOrRoot(path))) return link_.finish(false);
  bool wanted = true;
  return receiveEntities([&](const mpd_entity* entity) {
    if (wanted && mpd_entity_get_type(entity) == MPD_ENTITY_TYPE_SONG) {
      wanted = each(copySong(mpd_entity_get_song(entity)));
    }
  });
}

bool mpd_Connection::waitForUpdateEvent(int ms) {
  if (!link_.begin()) return false;
  if (!mpd_send_idle_mask(link_.raw(), MPD_IDLE_UPDATE)) return link_.finish(false);
  // Nothing came: "noidle" makes the daemon answer now.
  if (!link_.awaitReply(ms) && link_.alive() && !mpd_send_noidle(link_.raw()))
    return link_.finish(false);
  return link_.finish(true);
}

bool mpd_Connection::listAllTags(const std::string& path,
                                 const std::function<bool(const SongTags&)>& each) {
  // A shorter reply is built and read faster; a daemon without tag
  // selection refuses (an ACK) and sends everything.
  static const mpd_tag_type kept[] = {MPD_TAG_TITLE, MPD_TAG_ARTIST, MPD_TAG_ALBUM, MPD_TAG_GENRE};
  if (!link_.begin()) return false;
  link_.finish(mpd_send_clear_tag_types(link_.raw()));
  if (!link_.begin()) return false;
  link_.finish(mpd_send_enable_tag_types(link_.raw(), kept, 4));
  if (!link_.begin()) return false;
  if (!mpd_send_list_all_meta(link_.raw(), pathOrRoot(path))) return link_.finish(false);
  std::string file, title, artist, album, genre;  // reused: no allocation per song
  bool inSong = false, wanted = true;
  auto flush = [&] {
    if (inSong && wanted) wanted = each(SongTags{file, title, artist, album, genre});
    inSong = false;
  };
  std::string next;
  while (mpd_pair* pair = link_.nextPair()) {
    // The pair goes back before the callback runs, which may throw.
    const Key key = keyOf(pair->name);
    const bool isFile = key == Key::File;
    const bool ends = startsItem(key);
    std::string* tag = nullptr;
    if (inSong && !ends) {
      if (key == Key::Title) tag = &title;
      else if (key == Key::Artist) tag = &artist;
      else if (key == Key::Album) tag = &album;
      else if (key == Key::Genre) tag = &genre;
    }
    if (isFile) next = pair->value;
    if (tag && tag->empty()) *tag = pair->value;  // the first value counts, as for songs
    link_.returnPair(pair);
    if (ends) flush();
    if (isFile) {
      file.swap(next);
      title.clear();
      artist.clear();
      album.clear();
      genre.clear();
      inSong = true;
    }
  }
  // A reply that broke off leaves its last song unfinished: not handed on.
  if (!link_.check()) return false;
  flush();
  return true;
}

bool mpd_Connection::listAlbums(const std::string& artist, std::vector<std::string>& out) {
  if (!link_.begin()) return false;
  const bool sent = mpd_search_db_tags(link_.raw(), MPD_TAG_ALBUM) &&
                    mpd_search_add_tag_constraint(link_.raw(), MPD_OPERATOR_DEFAULT,
                                                  MPD_TAG_ARTIST, artist.c_str()) &&
                    mpd_search_commit(link_.raw());
  if (!sent) {
    mpd_search_cancel(link_.raw());
    return link_.finish(false);
  }
  return receiveValues("Album", out);
}

bool mpd_Connection::listPlaylists(std::vector<std::string>& out) {
  if (!link_.begin()) return false;
  if (!mpd_send_list_playlists(link_.raw())) return link_.finish(false);
  return receiveValues("playlist", out);
}
