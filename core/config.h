// The settings store: tovik.conf, then the skin's skin.conf, then the
// language file, merged into one map where the first occurrence of a key wins.
#pragma once

#include <istream>
#include <map>
#include <string>

// The language read when the settings name none.
constexpr const char* kDefaultLanguage = "us-en";

class Config {
public:
  // Empty store, then init(). Throws what init() throws.
  Config();
  // One file of the key=value format (state file, keys). Throws
  // std::runtime_error("CONFIG: Unable to open config file: " + file).
  explicit Config(std::string file);
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  // Empties the store and loads tovik.conf, skin.conf and the language again.
  void init();

  std::string getItem(std::string key);
  int getItemAsNum(std::string key);
  float getItemAsFloat(std::string key);
  bool getItemAsBool(std::string key);
  // "r,g,b"; an absent key leaves the outputs as they were.
  void getItemAsColor(std::string key, unsigned char& red, unsigned char& green,
                      unsigned char& blue);
  void setItem(std::string key, std::string value);

  // The whole store as it is now, to put back after a save that failed.
  struct Snapshot {
    std::map<std::string, std::string> items;
    bool redirected = false;
  };
  Snapshot snapshot() const { return {items_, redirected_}; }
  void restore(Snapshot saved) {
    items_ = std::move(saved.items);
    redirected_ = saved.redirected;
  }
  // Rewrites tovik.conf sorted by key, without skin, language and realSkin keys.
  void saveConfigFile();
  // musicRoot, playlistRoot and programRoot all exist (absent ones are inserted empty).
  bool verifyMpdPaths();

private:
  void trimStr(std::string& text);
  void readConfigFile(std::istream& file);
  void readLangFile(std::string name);

  std::map<std::string, std::string> items_;
  // The last load replaced `skin` by the skin's resource directory and no
  // skin has been chosen since; a save then writes `realSkin` as `skin`.
  bool redirected_ = false;
};
