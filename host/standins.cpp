// Registration of the stand-in framework components.
#include "host/standins.h"

#include "host/base_codec.h"
#include "host/data_decompressors.h"
#include "host/data_handlers.h"
#include "host/effect_hooks.h"
#include "host/graphics_importer.h"
#include "host/media_handler_hooks.h"
#include "host/sound_packet_source.h"
#include "host/world_script_hooks.h"
#include "host/xml_parser.h"

namespace host {

void RegisterStandInComponents() {
    RegisterBaseCodec();
    RegisterBaseGraphicsImporter();
    RegisterSoundPacketSource();
    RegisterDataHandlers();
    RegisterDataDecompressors();
    RegisterBlendBlitter();
    RegisterXmlParser();
    RegisterGenericMediaHandler();
    RegisterRecordingReceiver();
    RegisterWorldScript();
}

}  // namespace host
