// The stand-in XML parser component ('pars'/'xml ').
#pragma once

namespace host {

void RegisterXmlParser();

}  // namespace host
