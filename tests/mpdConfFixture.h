// An mpd.conf as a user may have it: comments, a blank line, our keys at
// the top level, an output block with lines of our keys' names in it, a
// carriage return and no line feed at the end.
#pragma once

inline const char* const kOldMpdConf =
    "# tovik test daemon\n"
    "music_directory \"/old/music\"\n"
    "playlist_directory \"/old/pl\"\n"
    "mixer_type \"hardware\"\n"
    "\n"
    "# the db_file lives beside the program\n"
    "bind_to_address \"127.0.0.1\"\n"
    "audio_output {\n"
    "\ttype \"null\"\n"
    "\tname \"silence\"\n"
    "\tmixer_type \"software\"\n"
    "\tpath \"/tmp/x_file\"\n"
    "}\r\n"
    "port \"6600\"";

// What the rewrite keeps of it: every line but our keys' top-level ones, in
// their order, with a line feed added at the end.
inline const char* const kKeptMpdConf =
    "# tovik test daemon\n"
    "\n"
    "# the db_file lives beside the program\n"
    "bind_to_address \"127.0.0.1\"\n"
    "audio_output {\n"
    "\ttype \"null\"\n"
    "\tname \"silence\"\n"
    "\tmixer_type \"software\"\n"
    "\tpath \"/tmp/x_file\"\n"
    "}\r\n"
    "port \"6600\"\n";
