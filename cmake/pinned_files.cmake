# The files the app carries that are not code: the two font faces with their licences, and the
# root certificates HTTPS trusts. Each comes out of a published archive pinned by its SHA-256, and
# the file taken from it is pinned by its own SHA-256 too, so every build, a release on a clean Mac
# and a test build on Linux alike, embeds the same bytes, and none reads a font or certificate
# file of the machine that builds it.
#
# CMake fetches each archive itself (its own libcurl; nothing else is needed on a clean Mac) into
# QOR_DOWNLOAD_DIR, once; an archive already there with the pinned digest is not fetched again.
# The addresses are tried in turn: the first is where the archive is published now, the others
# keep it reachable once that one moves on.
#
# Refreshing one for a release: README.md, "The files the app carries".
set(QOR_DOWNLOAD_DIR "${CMAKE_SOURCE_DIR}/third_party_cache/downloads" CACHE PATH
    "Where the pinned archives of the fonts and root certificates are kept once fetched")

# ---- The pins --------------------------------------------------------------------------------
# Hack 3.003 (Hack Regular and its licence), the npm registry's hack-font 3.3.0 tarball, which
# carries upstream's release fonts unchanged.
set(QOR_HACK_ARCHIVE "hack-font-3.3.0.tgz")
set(QOR_HACK_ARCHIVE_URLS "https://registry.npmjs.org/hack-font/-/hack-font-3.3.0.tgz")
set(QOR_HACK_ARCHIVE_SHA256 d85171ff9bb918a42e4b1b09237a5e99d09677b76ac1a018d93e3bf5f167c375)
set(QOR_HACK_FACE_SHA256 15f55cc0c85a2988d2b4b3a8cdb5d77fdfbaf319e1bb5309d725db9818fb7125)

# Ubuntu Light (and the Ubuntu Font Licence), the npm registry's @expo-google-fonts/ubuntu 0.4.1.
set(QOR_UBUNTU_ARCHIVE "ubuntu-0.4.1.tgz")
set(QOR_UBUNTU_ARCHIVE_URLS "https://registry.npmjs.org/@expo-google-fonts/ubuntu/-/ubuntu-0.4.1.tgz")
set(QOR_UBUNTU_ARCHIVE_SHA256 596bc62e40fb9fe85747873939557614ef85847f3de09f3fab1671ee44ac71b0)
set(QOR_UBUNTU_FACE_SHA256 e3e72639577a39aaeb68d977e310814d5b021163825b23e067b37334a4bf142a)

# The root certificates: Mozilla's CA bundle as Debian cuts it (ca-certificates 20260816+nmu1:
# Mozilla's store 2.90, less the two roots Debian withdrew in October 2026), one PEM file per
# root, joined in the order of their names. The package is signed through Debian's archive; the
# SHA-256 below is the one its signed index (sid, main, binary-all) lists. snapshot.debian.org
# keeps every file Debian published, by its SHA-1.
set(QOR_ROOTS_ARCHIVE "ca-certificates_20260816+nmu1_all.deb")
set(QOR_ROOTS_ARCHIVE_URLS
    "https://deb.debian.org/debian/pool/main/c/ca-certificates/ca-certificates_20260816+nmu1_all.deb"
    "https://snapshot.debian.org/file/18bf4bafd84cb3ff17a4ad492fb61dad8838554f")
set(QOR_ROOTS_ARCHIVE_SHA256 14a35850411e3a26ac4802638ccafe437dae4c79a1d10b3a264d1a404a286305)
set(QOR_ROOTS_SHA256 64e7c24b0536b525fb19b145768bd5e6e12ced0df3db837c34553ea789acd143)

# ---- Fetching and taking apart ---------------------------------------------------------------
# The archive `name` in QOR_DOWNLOAD_DIR with the given SHA-256, fetched from the first of `urls`
# that serves it when it is not there already. Sets `out` to its path.
function(qor_pinned_archive out name sha256 urls)
  set(path "${QOR_DOWNLOAD_DIR}/${name}")
  if(EXISTS "${path}")
    file(SHA256 "${path}" have)
    if(have STREQUAL sha256)
      set(${out} "${path}" PARENT_SCOPE)
      return()
    endif()
    file(REMOVE "${path}")
  endif()
  set(errors "")
  foreach(url IN LISTS urls)
    message(STATUS "Fetching ${url}")
    file(DOWNLOAD "${url}" "${path}.part" EXPECTED_HASH SHA256=${sha256} STATUS status TLS_VERIFY ON)
    list(GET status 0 code)
    if(code EQUAL 0)
      file(RENAME "${path}.part" "${path}")
      set(${out} "${path}" PARENT_SCOPE)
      return()
    endif()
    file(REMOVE "${path}.part")
    list(GET status 1 text)
    string(APPEND errors "\n  ${url}: ${text}")
  endforeach()
  message(FATAL_ERROR "Could not fetch ${name} with SHA-256 ${sha256}:${errors}")
endfunction()

# Unpacks `archive` (any format CMake reads: .tgz, a .deb's ar and its data.tar.xz) into `dir`,
# afresh.
function(qor_unpack archive dir)
  file(REMOVE_RECURSE "${dir}")
  file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${dir}")
endfunction()

# Whether `file` exists with the SHA-256 `sha256`: a file taken out before is not taken out again,
# so what embeds it is not rebuilt at every configure.
function(qor_has_sha256 out file sha256)
  set(result OFF)
  if(EXISTS "${file}")
    file(SHA256 "${file}" have)
    if(have STREQUAL sha256)
      set(result ON)
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Stops unless `file` has the SHA-256 `sha256`: `what` names it in the message.
function(qor_require_sha256 file sha256 what)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${what}: ${file} is missing from its pinned archive")
  endif()
  file(SHA256 "${file}" have)
  if(NOT have STREQUAL sha256)
    message(FATAL_ERROR "${what}: ${file} has SHA-256 ${have}, not the pinned ${sha256}")
  endif()
endfunction()

# Unpacks the pinned archive `archive` (fetched from `urls` by its SHA-256 `sha256`) into `dir`,
# unless `member`, the file of it the build takes, is there already with the SHA-256
# `member_sha256`; stops unless it then is. `what` names the file in messages.
function(qor_pinned_member dir archive sha256 urls member member_sha256 what)
  qor_has_sha256(ready "${dir}/${member}" ${member_sha256})
  if(NOT ready)
    qor_pinned_archive(path "${archive}" ${sha256} "${urls}")
    qor_unpack("${path}" "${dir}")
    qor_require_sha256("${dir}/${member}" ${member_sha256} "${what}")
  endif()
endfunction()

# Sets QOR_PINNED_HACK, QOR_PINNED_HACK_LICENSE, QOR_PINNED_UBUNTU_LIGHT and
# QOR_PINNED_UBUNTU_LICENSE to the files the pinned font archives hold.
function(qor_pinned_fonts)
  set(hack "${CMAKE_BINARY_DIR}/pinned/fonts/hack")
  set(ubuntu "${CMAKE_BINARY_DIR}/pinned/fonts/ubuntu")
  qor_pinned_member("${hack}" "${QOR_HACK_ARCHIVE}" ${QOR_HACK_ARCHIVE_SHA256} "${QOR_HACK_ARCHIVE_URLS}"
                    package/build/ttf/Hack-Regular.ttf ${QOR_HACK_FACE_SHA256} "Hack Regular")
  qor_pinned_member("${ubuntu}" "${QOR_UBUNTU_ARCHIVE}" ${QOR_UBUNTU_ARCHIVE_SHA256} "${QOR_UBUNTU_ARCHIVE_URLS}"
                    package/300Light/Ubuntu_300Light.ttf ${QOR_UBUNTU_FACE_SHA256} "Ubuntu Light")
  set(QOR_PINNED_HACK "${hack}/package/build/ttf/Hack-Regular.ttf" PARENT_SCOPE)
  set(QOR_PINNED_HACK_LICENSE "${hack}/package/LICENSE.md" PARENT_SCOPE)
  set(QOR_PINNED_UBUNTU_LIGHT "${ubuntu}/package/300Light/Ubuntu_300Light.ttf" PARENT_SCOPE)
  set(QOR_PINNED_UBUNTU_LICENSE "${ubuntu}/package/LICENSE_FONT" PARENT_SCOPE)
endfunction()

# Sets QOR_PINNED_ROOTS to the root certificate bundle made from the pinned package, and
# QOR_PINNED_ROOTS_LICENSE to the package's copyright file (Mozilla's licence for the data).
function(qor_pinned_roots)
  set(work "${CMAKE_BINARY_DIR}/pinned/roots")
  set(bundle "${work}/roots.pem")
  set(QOR_PINNED_ROOTS "${bundle}" PARENT_SCOPE)
  set(QOR_PINNED_ROOTS_LICENSE "${work}/data/usr/share/doc/ca-certificates/copyright" PARENT_SCOPE)
  qor_has_sha256(ready "${bundle}" ${QOR_ROOTS_SHA256})
  if(ready)
    return()
  endif()
  qor_pinned_archive(deb "${QOR_ROOTS_ARCHIVE}" ${QOR_ROOTS_ARCHIVE_SHA256} "${QOR_ROOTS_ARCHIVE_URLS}")
  qor_unpack("${deb}" "${work}/deb")
  file(GLOB data "${work}/deb/data.tar.*")
  if(NOT data)
    message(FATAL_ERROR "${deb} holds no data.tar: not a Debian package")
  endif()
  qor_unpack("${data}" "${work}/data")
  # GLOB lists the names in byte order, whatever the locale.
  file(GLOB roots "${work}/data/usr/share/ca-certificates/mozilla/*.crt")
  file(WRITE "${bundle}" "")
  foreach(root IN LISTS roots)
    file(READ "${root}" pem)
    file(APPEND "${bundle}" "${pem}")
  endforeach()
  qor_require_sha256("${bundle}" ${QOR_ROOTS_SHA256} "The root certificates")
endfunction()
