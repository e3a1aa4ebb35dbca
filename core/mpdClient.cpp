#include "core/mpdClient.h"

#include <mpd/client.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

std::string tag(const mpd_song* song, mpd_tag_type type) {
  const char* value = mpd_song_get_tag(song, type, 0);
  return value ? value : "";
}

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
  if (out.id == 0) out.id = -1;
  out.duration = static_cast<int>(mpd_song_get_duration(song));
  return out;
}

}  // namespace

mpd_Connection::mpd_Connection(const std::string& host, int port, int timeoutSeconds) {
  const unsigned timeoutMs = timeoutSeconds > 0 ? static_cast<unsigned>(timeoutSeconds) * 1000u : 0u;
  conn_ = mpd_connection_new(host.empty() ? nullptr : host.c_str(),
                             port > 0 ? static_cast<unsigned>(port) : 0u, timeoutMs);
  if (conn_ && mpd_connection_get_error(conn_) != MPD_ERROR_SUCCESS) {
    lastError_ = mpd_connection_get_error_message(conn_);
    std::printf("Unable to connect to mpd: %s\n", lastError_.c_str());
    mpd_connection_free(conn_);
    conn_ = nullptr;
  }
}

mpd_Connection::~mpd_Connection() {
  if (conn_) mpd_connection_free(conn_);
}

bool mpd_Connection::check() {
  if (!conn_) return false;
  const mpd_error error = mpd_connection_get_error(conn_);
  if (error == MPD_ERROR_SUCCESS) return true;
  lastError_ = mpd_connection_get_error_message(conn_);
  if (error == MPD_ERROR_SERVER && mpd_connection_clear_error(conn_)) return false;
  std::printf("Lost connection to mpd: %s\n", lastError_.c_str());
  mpd_connection_free(conn_);
  conn_ = nullptr;
  return false;
}

bool mpd_Connection::finish(bool sent) {
  if (!conn_) return false;
  if (sent) sent = mpd_response_finish(conn_);
  return check() && sent;
}

std::unique_ptr<mpd_Status> mpd_Connection::status() {
  if (!conn_) return nullptr;
  mpd_status* raw = mpd_run_status(conn_);
  if (!raw) {
    check();
    return nullptr;
  }
  auto out = std::make_unique<mpd_Status>();
  out->volume = mpd_status_get_volume(raw);
  out->repeat = mpd_status_get_repeat(raw) ? 1 : 0;
  out->random = mpd_status_get_random(raw) ? 1 : 0;
  out->playlistLength = static_cast<int>(mpd_status_get_queue_length(raw));
  out->playlist = mpd_status_get_queue_version(raw);
  const mpd_state state = mpd_status_get_state(raw);
  out->state = state == MPD_STATE_UNKNOWN ? -1 : static_cast<int>(state);
  out->crossfade = static_cast<int>(mpd_status_get_crossfade(raw));
  const int pos = mpd_status_get_song_pos(raw);
  out->song = pos < 0 ? 0 : pos;
  const int id = mpd_status_get_song_id(raw);
  out->songid = id < 0 ? 0 : id;
  out->elapsedTime = static_cast<int>(mpd_status_get_elapsed_time(raw));
  out->totalTime = static_cast<int>(mpd_status_get_total_time(raw));
  out->bitRate = static_cast<int>(mpd_status_get_kbit_rate(raw));
  if (const mpd_audio_format* format = mpd_status_get_audio_format(raw)) {
    out->sampleRate = format->sample_rate;
    out->bits = format->bits;
    out->channels = format->channels;
  }
  out->updatingDb = static_cast<int>(mpd_status_get_update_id(raw));
  mpd_status_free(raw);
  return out;
}

std::unique_ptr<MpdSong> mpd_Connection::currentSong() {
  if (!conn_) return nullptr;
  mpd_song* raw = mpd_run_current_song(conn_);
  if (!raw) {
    check();
    return nullptr;
  }
  auto out = std::make_unique<MpdSong>(copySong(raw));
  mpd_song_free(raw);
  return out;
}

bool mpd_Connection::play(int pos) { return conn_ && finish(mpd_send_play_pos(conn_, static_cast<unsigned>(pos))); }
bool mpd_Connection::playId(int id) { return conn_ && finish(mpd_send_play_id(conn_, static_cast<unsigned>(id))); }
bool mpd_Connection::pause(bool on) { return conn_ && finish(mpd_send_pause(conn_, on)); }
bool mpd_Connection::stop() { return conn_ && finish(mpd_send_stop(conn_)); }
bool mpd_Connection::next() { return conn_ && finish(mpd_send_next(conn_)); }
bool mpd_Connection::previous() { return conn_ && finish(mpd_send_previous(conn_)); }

bool mpd_Connection::seek(int pos, int seconds) {
  return conn_ && pos >= 0 &&
         finish(mpd_send_seek_pos(conn_, static_cast<unsigned>(pos),
                                  static_cast<unsigned>(seconds < 0 ? 0 : seconds)));
}

bool mpd_Connection::setVolume(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  return conn_ && finish(mpd_send_set_volume(conn_, static_cast<unsigned>(percent)));
}

bool mpd_Connection::setRandom(bool on) { return conn_ && finish(mpd_send_random(conn_, on)); }
bool mpd_Connection::setRepeat(bool on) { return conn_ && finish(mpd_send_repeat(conn_, on)); }
bool mpd_Connection::clear() { return conn_ && finish(mpd_send_clear(conn_)); }
bool mpd_Connection::add(const std::string& uri) { return conn_ && finish(mpd_send_add(conn_, uri.c_str())); }

int mpd_Connection::addAll(const std::vector<std::string>& uris) {
  // The daemon refuses a command list over 2 MiB by default; half of that
  // holds some 10,000 adds.
  constexpr size_t kListBytes = 1 << 20;
  // Sent as it is written: a list ends in a short segment that would
  // otherwise wait for the daemon's delayed acknowledgement of the last one.
  const int noDelay = 1;
  if (conn_) {
    setsockopt(mpd_connection_get_fd(conn_), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  }
  int added = 0;
  size_t next = 0;
  while (conn_ && next < uris.size()) {
    size_t end = next, bytes = 0;
    while (end < uris.size() && (end == next || bytes + uris[end].size() < kListBytes))
      bytes += uris[end++].size() + 8;
    bool sent = mpd_command_list_begin(conn_, false);
    for (size_t i = next; sent && i < end; ++i) sent = mpd_send_add(conn_, uris[i].c_str());
    sent = sent && mpd_command_list_end(conn_) && mpd_response_finish(conn_);
    if (sent) {
      added += static_cast<int>(end - next);
      next = end;
      continue;
    }
    if (mpd_connection_get_error(conn_) != MPD_ERROR_SERVER) {
      check();
      break;
    }
    // The daemon ran the list up to the refused command and dropped the rest.
    const size_t refused =
        std::min(end - 1, next + mpd_connection_get_server_error_location(conn_));
    added += static_cast<int>(refused - next);
    next = refused + 1;
    check();
  }
  return added;
}

int mpd_Connection::addId(const std::string& uri, int pos) {
  if (!conn_) return -1;
  const int id = pos < 0 ? mpd_run_add_id(conn_, uri.c_str())
                         : mpd_run_add_id_to(conn_, uri.c_str(), static_cast<unsigned>(pos));
  return check() ? id : -1;
}

bool mpd_Connection::deletePos(int pos) {
  return conn_ && pos >= 0 && finish(mpd_send_delete(conn_, static_cast<unsigned>(pos)));
}

bool mpd_Connection::move(int from, int to) {
  return conn_ && from >= 0 && to >= 0 &&
         finish(mpd_send_move(conn_, static_cast<unsigned>(from), static_cast<unsigned>(to)));
}

bool mpd_Connection::moveId(int id, int to) {
  return conn_ && id >= 0 && to >= 0 &&
         finish(mpd_send_move_id(conn_, static_cast<unsigned>(id), static_cast<unsigned>(to)));
}

bool mpd_Connection::loadPlaylist(const std::string& name) { return conn_ && finish(mpd_send_load(conn_, name.c_str())); }
bool mpd_Connection::savePlaylist(const std::string& name) { return conn_ && finish(mpd_send_save(conn_, name.c_str())); }
bool mpd_Connection::removePlaylist(const std::string& name) { return conn_ && finish(mpd_send_rm(conn_, name.c_str())); }

int mpd_Connection::update(const std::string& path) {
  if (!conn_) return 0;
  const unsigned id = mpd_run_update(conn_, path.empty() ? nullptr : path.c_str());
  return check() ? static_cast<int>(id) : 0;
}

bool mpd_Connection::kill() {
  if (!conn_) return false;
  // Not in libmpdclient's command set; the daemon answers by closing.
  mpd_send_command(conn_, "kill", nullptr);
  mpd_response_finish(conn_);
  mpd_connection_free(conn_);
  conn_ = nullptr;
  return true;
}

bool mpd_Connection::receiveEntities(std::vector<MpdEntity>& out) {
  while (mpd_entity* entity = mpd_recv_entity(conn_)) {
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
    mpd_entity_free(entity);
    out.push_back(std::move(item));
  }
  return finish(true);
}

bool mpd_Connection::queueRange(unsigned start, unsigned end, std::vector<MpdEntity>& out) {
  if (!conn_) return false;
  if (!mpd_send_list_queue_range_meta(conn_, start, end)) { check(); return false; }
  return receiveEntities(out);
}

bool mpd_Connection::queueChangesPosId(long long version, std::vector<std::pair<int, int>>& out) {
  if (!conn_) return false;
  if (!mpd_send_queue_changes_brief(conn_, static_cast<unsigned>(version))) { check(); return false; }
  unsigned pos = 0;
  unsigned id = 0;
  while (mpd_recv_queue_change_brief(conn_, &pos, &id)) {
    out.emplace_back(static_cast<int>(pos), static_cast<int>(id));
  }
  return finish(true);
}

bool mpd_Connection::queueChanges(long long version, std::vector<MpdEntity>& out) {
  if (!conn_) return false;
  if (!mpd_send_queue_changes_meta(conn_, static_cast<unsigned>(version))) { check(); return false; }
  return receiveEntities(out);
}

std::unique_ptr<MpdSong> mpd_Connection::queueSongById(int id) {
  if (!conn_ || id < 0) return nullptr;
  mpd_song* raw = mpd_run_get_queue_song_id(conn_, static_cast<unsigned>(id));
  if (!raw) {
    check();
    return nullptr;
  }
  auto out = std::make_unique<MpdSong>(copySong(raw));
  mpd_song_free(raw);
  return out;
}

bool mpd_Connection::lsinfo(const std::string& path, std::vector<MpdEntity>& out) {
  if (!conn_) return false;
  if (!mpd_send_list_meta(conn_, path.empty() ? nullptr : path.c_str())) { check(); return false; }
  return receiveEntities(out);
}

bool mpd_Connection::listAll(const std::string& path, std::vector<std::string>& files) {
  if (!conn_) return false;
  if (!mpd_send_list_all(conn_, path.empty() ? nullptr : path.c_str())) { check(); return false; }
  while (mpd_entity* entity = mpd_recv_entity(conn_)) {
    if (mpd_entity_get_type(entity) == MPD_ENTITY_TYPE_SONG) {
      files.emplace_back(mpd_song_get_uri(mpd_entity_get_song(entity)));
    }
    mpd_entity_free(entity);
  }
  return finish(true);
}

bool mpd_Connection::listAllInfo(const std::string& path,
                                 const std::function<bool(const MpdSong&)>& each) {
  if (!conn_) return false;
  if (!mpd_send_list_all_meta(conn_, path.empty() ? nullptr : path.c_str())) { check(); return false; }
  bool wanted = true;
  while (mpd_entity* entity = mpd_recv_entity(conn_)) {
    if (wanted && mpd_entity_get_type(entity) == MPD_ENTITY_TYPE_SONG) {
      wanted = each(copySong(mpd_entity_get_song(entity)));
    }
    mpd_entity_free(entity);
  }
  return finish(true);
}

bool mpd_Connection::listAllTags(const std::string& path,
                                 const std::function<bool(const SongTags&)>& each) {
  if (!conn_) return false;
  // A shorter reply is built and read faster; a daemon without tag
  // selection refuses (an ACK) and sends everything.
  static const mpd_tag_type kept[] = {MPD_TAG_TITLE, MPD_TAG_ARTIST, MPD_TAG_ALBUM, MPD_TAG_GENRE};
  finish(mpd_send_clear_tag_types(conn_));
  if (conn_) finish(mpd_send_enable_tag_types(conn_, kept, 4));
  if (!conn_) return false;
  if (!mpd_send_list_all_meta(conn_, path.empty() ? nullptr : path.c_str())) { check(); return false; }
  std::string file, title, artist, album, genre;  // reused: no allocation per song
  bool inSong = false, wanted = true;
  auto flush = [&] {
    if (inSong && wanted) wanted = each(SongTags{file, title, artist, album, genre});
    inSong = false;
  };
  std::string next;
  while (mpd_pair* pair = mpd_recv_pair(conn_)) {
    // The pair goes back before the callback runs, which may throw.
    const char* name = pair->name;
    const bool isFile = std::strcmp(name, "file") == 0;
    const bool ends = isFile || std::strcmp(name, "directory") == 0 ||
                      std::strcmp(name, "playlist") == 0;
    std::string* tag = nullptr;
    if (inSong && !ends) {
      if (std::strcmp(name, "Title") == 0) tag = &title;
      else if (std::strcmp(name, "Artist") == 0) tag = &artist;
      else if (std::strcmp(name, "Album") == 0) tag = &album;
      else if (std::strcmp(name, "Genre") == 0) tag = &genre;
    }
    if (isFile) next = pair->value;
    if (tag && tag->empty()) *tag = pair->value;  // the first value counts, as for songs
    mpd_return_pair(conn_, pair);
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
  if (mpd_connection_get_error(conn_) == MPD_ERROR_SUCCESS) flush();
  return finish(true);
}

bool mpd_Connection::listAlbums(const std::string& artist, std::vector<std::string>& out) {
  if (!conn_) return false;
  bool sent = mpd_search_db_tags(conn_, MPD_TAG_ALBUM) &&
              mpd_search_add_tag_constraint(conn_, MPD_OPERATOR_DEFAULT, MPD_TAG_ARTIST,
                                            artist.c_str()) &&
              mpd_search_commit(conn_);
  if (!sent) {
    mpd_search_cancel(conn_);
    { check(); return false; }
  }
  while (mpd_pair* pair = mpd_recv_pair_tag(conn_, MPD_TAG_ALBUM)) {
    out.emplace_back(pair->value);
    mpd_return_pair(conn_, pair);
  }
  return finish(true);
}

bool mpd_Connection::listPlaylists(std::vector<std::string>& out) {
  if (!conn_) return false;
  if (!mpd_send_list_playlists(conn_)) { check(); return false; }
  while (mpd_playlist* playlist = mpd_recv_playlist(conn_)) {
    out.emplace_back(mpd_playlist_get_path(playlist));
    mpd_playlist_free(playlist);
  }
  return finish(true);
}
