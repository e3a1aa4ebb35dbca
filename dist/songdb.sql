-- The song table the program reads and its rebuild refills, with an index
-- for each of the library screen's queries. The rebuild keeps them.
-- Large pages: a refill writes and sorts the whole table, and fewer, larger
-- pages make that and the views' full reads cheaper (a file made with
-- smaller pages keeps them and works the same).
pragma page_size = 16384;
create table if not exists songs(path text, album text, title text, artist text, genre text);
create index if not exists songs_by_artist on songs(artist, title);
create index if not exists songs_by_album on songs(album, artist);
create index if not exists songs_by_genre on songs(genre, album);
create index if not exists songs_by_title on songs(title, path);
create index if not exists songs_by_path on songs(path);
