#!/usr/bin/env bash
# Refreshes the console's catalogues from the sources: new messages enter zh_CN.po untranslated
# (the build then fails until they are translated) and en.po, whose entries stay empty unless the
# English shown should differ from the code's.
set -euo pipefail
cd "$(dirname "$0")/.."
template=$(mktemp)
trap 'rm -f "$template"' EXIT
xgettext --language=C++ --from-code=UTF-8 --keyword --keyword=_ --keyword=N_ \
  --flag=format:1:c-format --flag=fprintf:2:c-format --flag=userText:1:c-format \
  --flag=composeUserText:1:c-format --flag=reportProblem:3:c-format --add-location=file \
  --package-name=kv-console --output="$template" src/app/console_*.cpp src/app/main.cpp src/app/program_name.cpp \
  src/app/qx_downloader_impl.cpp src/transfer/failure_cause.cpp src/gamepkg/game_package_worker.h \
  src/system/settings.cpp src/system/package_signature.cpp src/system/runtime_folder.cpp
sed -i 's/charset=CHARSET/charset=UTF-8/' "$template"
for lang in zh_CN en; do
  msgmerge --quiet --update --backup=none --no-fuzzy-matching "po/$lang.po" "$template"
done
