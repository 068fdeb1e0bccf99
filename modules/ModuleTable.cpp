/*
 * Binds the concrete service groups and bridge modules to code that knows them only as a
 * ServiceGroupTable and as NativeCall pointers. serviceGroups hands out a constant table pairing a
 * group's name with its makeServiceGroup instantiation, while createModules builds the module
 * objects on a registry the caller supplies. Order matters in both: the table's rows give the
 * construction order of the services, and the push_back calls give the order in which pages
 * receive the modules.
 */
#include "modules/ModuleTable.h"

#include "modules/app/NativeCall_app.h"
#include "modules/fs/NativeCall_fs.h"
#include "modules/fs/NativeCall_sh.h"
#include "modules/fs/ShServices.h"
#include "modules/http/HTTPServices.h"
#include "modules/http/NativeCall_http.h"
#include "modules/midi/MIDIServices.h"
#include "modules/midi/NativeCall_midi.h"
#include "modules/midi/NativeCall_midix.h"
#include "modules/player/NativeCall_player.h"
#include "modules/player/NativeCall_recorder.h"
#include "modules/player/PlayerServices.h"
#include "modules/security/NativeCall_security.h"
#include "modules/security/NativeCall_util.h"
#include "modules/tcpip/NativeCall_tcpip.h"
#include "modules/tcpip/NativeCall_tgif.h"
#include "modules/tcpip/TCPIPServices.h"
#include "modules/unsupported/UnsupportedModules.h"
#include "modules/vorlo/NativeCall_vorlo.h"
#include "modules/vorlo/VorloServices.h"

namespace orvant {

namespace {

// In construction order: midi, player, vorlo, http, tcpip, then sh.
const ServiceGroupEntry kServiceGroups[] = {
    {"midi", makeServiceGroup<MIDIServices>},   {"player", makeServiceGroup<PlayerServices>},
    {"vorlo", makeServiceGroup<VorloServices>}, {"http", makeServiceGroup<HTTPServices>},
    {"tcpip", makeServiceGroup<TCPIPServices>}, {"sh", makeServiceGroup<ShServices>},
};

} // namespace

ServiceGroupTable serviceGroups() {
    // The array has static storage, so a table that merely points at it stays valid for the whole
    // run.
    return kServiceGroups;
}

std::vector<std::shared_ptr<NativeCall>> createModules(NativeObjects& registry) {
    // The modules share one registry, passed by reference, and some of them (app and fs, for
    // example) go back to it while serving calls, so it has to outlive the returned objects.
    // make_shared remembers the concrete class, so the right destructor runs although the vector
    // holds base pointers.
    std::vector<std::shared_ptr<NativeCall>> modules;
    modules.push_back(std::make_shared<NativeCall_app>(registry));
    modules.push_back(std::make_shared<NativeCall_midi>(registry));
    modules.push_back(std::make_shared<NativeCall_midix>(registry));
    modules.push_back(std::make_shared<NativeCall_tgif>(registry));
    modules.push_back(std::make_shared<NativeCall_player>(registry));
    modules.push_back(std::make_shared<NativeCall_recorder>(registry));
    modules.push_back(std::make_shared<NativeCall_vorlo>(registry));
    modules.push_back(std::make_shared<NativeCall_http>(registry));
    modules.push_back(std::make_shared<NativeCall_tcpip>(registry));
    modules.push_back(std::make_shared<NativeCall_netservice>(registry));
    modules.push_back(std::make_shared<NativeCall_fs>(registry));
    modules.push_back(std::make_shared<NativeCall_security>(registry));
    modules.push_back(std::make_shared<NativeCall_ble>(registry));
    modules.push_back(std::make_shared<NativeCall_notification>(registry));
    modules.push_back(std::make_shared<NativeCall_recognizer>(registry));
    modules.push_back(std::make_shared<NativeCall_barcode>(registry));
    modules.push_back(std::make_shared<NativeCall_sh>(registry));
    modules.push_back(std::make_shared<NativeCall_util>(registry));
    return modules;
}

} // namespace orvant
