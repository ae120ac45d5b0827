# Only the fixture tree's component that keeps to its layer.
set(VMK_SCAN_ENTRIES "other")
set(VMK_SCAN_other_FILES "codecs/other/other.cpp;codecs/other/other.h")
set(VMK_SCAN_other_FOLDERS "")
set(VMK_SCAN_other_ALLOWED "platform/;codecs/other/other.h")
set(VMK_SCAN_COMPONENT_FOLDERS "codecs/other")
