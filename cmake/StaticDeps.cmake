# Libraries a stock desktop may lack are linked into the installer from Debian's static archives;
# packaging/desktop-baseline.txt lists the ones it may take from the system instead, and
# scripts/portable-check.sh holds the built file to that list.
#
# Their symbols stay private to each executable (--exclude-libs): GIO and libpng load the
# system's zlib, and neither they nor a library opened later may bind to our copies (or ours to
# theirs) just because the names match.

set(KV_STATIC_ARCHIVES)

# kv_static_import(TARGET archive-file [INCLUDE dir] [DEPENDS targets...]): an imported target
# for one static archive.
function(kv_static_import target archive)
  cmake_parse_arguments(ARG "" "INCLUDE" "DEPENDS" ${ARGN})
  string(MAKE_C_IDENTIFIER "KV_ARCHIVE_${archive}" var)
  find_library(${var} NAMES ${archive} REQUIRED)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${${var}})
  if(ARG_INCLUDE)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ARG_INCLUDE})
  endif()
  if(ARG_DEPENDS)
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${ARG_DEPENDS}")
  endif()
  set(KV_STATIC_ARCHIVES ${KV_STATIC_ARCHIVES} ${archive} PARENT_SCOPE)
endfunction()

pkg_check_modules(MINIZIP_FLAGS REQUIRED minizip)

kv_static_import(kv::zlib libz.a)
kv_static_import(kv::lzma liblzma.a DEPENDS Threads::Threads)
kv_static_import(kv::bz2 libbz2.a)
kv_static_import(kv::pugixml libpugixml.a)
kv_static_import(kv::minizip libminizip.a INCLUDE "${MINIZIP_FLAGS_INCLUDE_DIRS}" DEPENDS kv::zlib)
# Only the 7z reader of libarchive is used (the skin); it needs zlib, xz and bzip2 decoders.
kv_static_import(kv::archive libarchive.a DEPENDS "kv::lzma;kv::bz2;kv::zlib")

list(JOIN KV_STATIC_ARCHIVES ":" kv_excluded)
add_link_options(LINKER:--exclude-libs,${kv_excluded})
