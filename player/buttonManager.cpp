/*
 * Builds the buttons named in the skin's list and passes status, paint and command calls on to
 * them. A pointer stays null when its button was not listed, or when the classic stats bar is on,
 * so the calls test it before use. Status and paint calls reach all the buttons built, while a
 * command stops at the first button that changes it.
 */
#include "player/buttonManager.h"

#include "core/statusHandOut.h"
#include "core/timeText.h"

// Each comma closes one item: "vol,rnd," gives vol and rnd, while "vol,rnd" gives vol alone. An
// empty list gives no items, and two commas in a row give an empty one, which matches no button.
std::vector<std::string> buttonListItems(const std::string& list) {
  std::vector<std::string> items;
  std::string::size_type start = 0;
  for (auto comma = list.find(','); comma != std::string::npos; comma = list.find(',', start)) {
    items.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

ButtonManager::ButtonManager(mpd_Connection* connection, SDL_mutex* /*mutex*/,
                             SDL_Surface* screen, SDL_Surface* bg, Config& config,
                             std::vector<int>& volumeTable)
    : connection(connection), screen(screen), bg(bg), config(config) {
  // The classic stats bar stands in the bottom strip in place of the
  // buttons: with it on, the bar builds none, so only one paints there and
  // no hidden button answers a tap.
  if (config.getItemAsBool("sk_classicStatsBar")) return;
  // Names are compared exactly; a name listed twice builds a second button
  // that replaces the first.
  for (const std::string& item : buttonListItems(config.getItem("sk_btn_list"))) {
    const std::string key = "sk_" + item;
    if (key == "sk_vol") {
      volButton = std::make_unique<VolButton>();
      volButton->init(config, volumeTable);
    } else if (key == "sk_rndrpt") {
      rndRptButton = std::make_unique<RndRptButton>();
      rndRptButton->init(config);
    } else if (key == "sk_rnd") {
      rndButton = std::make_unique<RndButton>();
      rndButton->init(config);
    } else if (key == "sk_rpt") {
      rptButton = std::make_unique<RptButton>();
      rptButton->init(config);
    } else if (key == "sk_seek") {
      seekButton = std::make_unique<SeekButton>("seek");
      seekButton->init(config);
    }
  }
}

ButtonManager::~ButtonManager() = default;

void ButtonManager::updateStatus(int changes, const mpd_Status* status, bool force) {
  if (volButton) volButton->updateStatus(changes, status, force);
  if (rndRptButton) rndRptButton->updateStatus(changes, status, force);
  if (rndButton) rndButton->updateStatus(changes, status, force);
  if (rptButton) rptButton->updateStatus(changes, status, force);
  if (seekButton) {
    // The other buttons return early on a null status and keep what they last showed; the seek bar
    // alone is told to show that there is no song.
    if (daemonGone(status, connection)) seekButton->showNoSong();
    else seekButton->updateStatus(changes, status, force);
  }
}

void ButtonManager::draw(bool force, long frameDuration, bool covered) {
  if (volButton) volButton->draw(screen, bg, force);
  if (rndRptButton) rndRptButton->draw(screen, bg, force);
  if (rndButton) rndButton->draw(screen, bg, force);
  if (rptButton) rptButton->draw(screen, bg, force);
  if (seekButton) seekButton->draw(screen, bg, force, frameDuration, covered);
}

int ButtonManager::processCommand(int command, GuiPos& pos) {
  if (command <= 0) return command;
  int result = command;
  // A return value different from command means the button took it, so the rest are not asked. An
  // absent button fails the first test and the search goes on. The seek bar comes last and its
  // answer is returned as it is.
  if (volButton && (result = volButton->processCommand(command, pos)) != command) return result;
  if (rndRptButton && (result = rndRptButton->processCommand(command, pos)) != command)
    return result;
  if (rndButton && (result = rndButton->processCommand(command, pos)) != command) return result;
  if (rptButton && (result = rptButton->processCommand(command, pos)) != command) return result;
  return seekButton ? seekButton->processCommand(command, pos, connection) : command;
}

int ButtonManager::elapsedTime() const { return seekButton ? seekButton->elapsedTime() : 0; }

std::string ButtonManager::formattedElapsedTime() const { return elapsedStamp(elapsedTime()); }
