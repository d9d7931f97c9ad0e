#include "app/Wiring.h"

#include "core/Services.h"
#include "prefs/LiveSettings.h"
#include "scan/ScanController.h"
#include "ui/Graphs.h"
#include "ui/MainWindow.h"
#include "ui/ToolbarController.h"

namespace tw {

WindowWiring::WindowWiring(ScanController& scan, MainWindow& window, ScanView* view) : scan_(scan), window_(window) {
  scan_.attachWindow({view ? view : &window_, &window_.panels(), [tc = window_.toolControl()] { tc->setup(); }});
  // A view given stands for a window never shown (a headless run): its
  // tables and graphs are not kept, a million rows would cost for nothing.
  // The graphs after the tables (which hand them the selection a cycle moved).
  if (!view) {
    fed_.push_back(scan_.stream().subscribe([&window](const ObservationBatch& b) { window.showBatch(b); }));
    fed_.push_back(scan_.stream().subscribe([g = window.graphs()](const ObservationBatch& b) { g->noteBatch(b); }));
  }
}

// Qt drops this connection when either object is destroyed.
void connectSignalColours(LiveSettings& settings, MainWindow& window) {
  QObject::connect(&settings, &LiveSettings::changed, &window, &MainWindow::signalColoursChanged);
}

WindowWiring::~WindowWiring() {
  scan_.attachWindow({});
  for (size_t id : fed_) scan_.stream().unsubscribe(id);
}

}  // namespace tw

namespace tw {

void countChanges(ObservationStream& stream, LogFiles& files) {
  stream.subscribe([&files](const ObservationBatch& b) { files.noteBatch(b); });
}

void announceNewNetworks(ObservationStream& stream, PrefsService& prefs, SoundPlayer& sound) {
  stream.subscribe([&prefs, &sound](const ObservationBatch& b) {
    if (b.origin != ObservationBatch::Origin::Scan && b.origin != ObservationBatch::Origin::Fleet) return;
    for (const LogChange& c : b.changes) {
      if (c.kind != LogChange::Kind::Entered || !c.record) continue;
      const NetworkRecord& r = *c.record;
      std::optional<std::string> name = r.text(key::wep) == "Yes" ? prefs.WEPSound() : prefs.noWEPSound();
      if (name) sound.play(*name);
      prefs.speakText(std::string(r.text(key::ssid)));
    }
  });
}

}  // namespace tw
