// A header of the framework stand-in.
#pragma once
