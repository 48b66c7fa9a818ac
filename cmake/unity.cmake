# The targets compiled in batches when VO_UNITY is on: those whose units have been
# built together. A target joins once a unity build of it compiles and its tests
# pass; a unit that cannot share a batch goes into VO_UNITY_SKIP below.
set(VO_UNITY_TARGETS
  vo_platform vo_foundation vo_comms vo_data vo_demohub
  vo_webmap vo_gis vo_shell vo_tracking vo_video_viewing vo_assets
  vo_testmain vo_testsupport vo_testsupport_webmap
  vo_tests_platform vo_tests_foundation vo_tests_comms vo_tests_data
  vo_tests_webmap vo_tests_gis vo_tests_shell vo_tests_tracking vo_tests_video
  vo_tests_assets vo_tests_demohub)

foreach(_t ${VO_UNITY_TARGETS})
  if(TARGET ${_t})
    set_target_properties(${_t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VO_UNITY_BATCH_SIZE})
  endif()
endforeach()

# Units that a unity batch cannot hold: each defines, at file scope, a name that
# another unit of its target defines too (a helper in an unnamed namespace, a
# static function, a macro), or it calls into a layer its library does not link
# (a batch is one object: a program that needs any unit of it takes them all).
# They are compiled on their own.
# Paths relative to the source root.
set(VO_UNITY_SKIP
  src/assets/assetcommands_grid.cpp
  src/assets/assethostsetup.cpp
  src/assets/assetmanagefrme.cpp
  src/assets/assetsetupfrm_profiles.cpp
  src/assets/infopanelsfrme.cpp
  src/comms/commsobject_client.cpp
  src/comms/commsobject_link.cpp
  src/data/datafiles.cpp
  src/data/datafiles_positions.cpp
  src/data/datasystem_maps.cpp
  src/data/fileupdatemanager.cpp
  src/data/gen3func_snapshots.cpp
  src/data/globals.cpp
  src/data/notifycontrol.cpp
  src/data/notifymanager.cpp
  src/data/smsmodemaccessfrm.cpp
  src/foundation/strfunc_clickcontrol.cpp
  src/gis/mapfrme_extents.cpp
  src/gis/mapfrme_layers.cpp
  src/gis/mapfrme_markers.cpp
  src/gis/mapfrme_trackinfo.cpp
  src/gis/mapfrme_trips.cpp
  src/gis/mapfrme_tripsgis.cpp
  src/gis/mappointinfofrme.cpp
  src/gis/sql2shpexport.cpp
  src/gis/tatukgisfunc.cpp
  src/gis/tatukgisfunc_clientquery.cpp
  src/gis/tatukgisfunc_display.cpp
  src/gis/tatukgisfunc_editdesc.cpp
  src/gis/tatukgisfunc_engine.cpp
  src/gis/tatukgisfunc_index.cpp
  src/gis/tatukgisfunc_search.cpp
  src/gis/tatukgisfunc_searchgeom.cpp
  src/gis/tatukgisfunc_searchmap.cpp
  src/platform/sysinfo/sysroot.cpp
  src/platform/sysinfo/versioninfo.cpp
  src/shell/layoutdebugfrm.cpp
  src/shell/mainfrm.cpp
  src/shell/mainfrm_filelists.cpp
  src/shell/mainfrm_history.cpp
  src/shell/mainfrm_layout.cpp
  src/shell/mainfrm_password.cpp
  src/shell/mainfrm_update.cpp
  src/shell/mainfrm_video.cpp
  src/shell/updateappfrm.cpp
  src/shell/whatsnewfrm.cpp
  tests/assets/assetcommands_test.cpp
  tests/assets/assetlistfrme_test.cpp
  tests/assets/infopanelsfrme_test.cpp
  tests/comms/commsobject_side_test.cpp
  tests/data/datafiles_positions_test.cpp
  tests/data/datasystem_maps_test.cpp
  tests/data/datasystem_test.cpp
  tests/data/notifycontrol_test.cpp
  tests/foundation/threadfunc_workers_test.cpp
  tests/gis/tatukgisfunc_index_test.cpp
  tests/gis/tatukgisfunc_scramble_test.cpp
  tests/gis/tatukgisfunc_searchgeom_test.cpp
  tests/shell/dockingfrme_test.cpp
  tests/shell/floatingfrm_test.cpp
  tests/shell/shellpanels_test.cpp
  tests/shell/whatsnewfrm_test.cpp
  tests/support/fakegmengine.cpp
  tests/tracking/mapedit_test.cpp
  tests/tracking/mapinfofrme_test.cpp
  tests/tracking/maptrackfrme_test.cpp
)

set(_skip)
foreach(_f ${VO_UNITY_SKIP})
  list(APPEND _skip ${PROJECT_SOURCE_DIR}/${_f})
endforeach()
if(_skip)
  set(_dirs ${PROJECT_SOURCE_DIR}/src)
  if(VO_BUILD_TESTS)
    list(APPEND _dirs ${PROJECT_SOURCE_DIR}/tests)
  endif()
  set_source_files_properties(${_skip} DIRECTORY ${_dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()
