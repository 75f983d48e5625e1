# Set-up commands: each installs what is missing, builds, then does its job.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build test run demo bench format format-check clean deb

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@# A folder configured before (by hand, with any generator) keeps its generator.
	@if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) >/dev/null; \
	else cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; fi
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300

run: build
	$(BUILD)/bin/Pelmora

demo: build
	scripts/demo.sh $(BUILD)

# The install menu on the sample delivery, laid out in $(BUILD)/menu with the program
# beside its INI file and started from there, as from the root of a medium.
.PHONY: menu
menu: build
	@rm -rf $(BUILD)/menu && mkdir -p $(BUILD)/menu
	@cp -R launcher/sample/. $(BUILD)/menu/
	@cp $(BUILD)/bin/Lumivane $(BUILD)/menu/Lumivane
	cd $(BUILD)/menu && ./Lumivane

bench: build
	scripts/bench.sh $(BUILD)

# The Debian package, from a build folder of its own: Debian's hardening flags, no tests.
# Not part of CI; packaging/check-deb.sh tries it on a fresh system. The same commit gives
# the same bytes: every date in it is the last commit's (the changelog's outside git).
DEB_BUILD ?= $(BUILD)/deb
buildflags = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
# Debian's flags map the source folder; the build folder's own paths (generated sources)
# would still tell one build folder from another.
deb_prefix_map = -ffile-prefix-map=$(abspath $(DEB_BUILD))=build
deb: export SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || \
	dpkg-parsechangelog -l packaging/changelog -STimestamp)
deb: deps
	@scripts/install-deps.sh packages-deb.txt
	@if [ -f $(DEB_BUILD)/CMakeCache.txt ]; then gen=; else gen="-G Ninja"; fi; \
	cmake -S . -B $(DEB_BUILD) $$gen -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
	  -DCMAKE_CXX_FLAGS="$$($(buildflags) CPPFLAGS) $$($(buildflags) CXXFLAGS) $(deb_prefix_map)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(buildflags) LDFLAGS)" >/dev/null
	@cmake --build $(DEB_BUILD) -j $(JOBS)
	@cd $(DEB_BUILD) && cpack -G DEB

# For a user who does not want the package: what it holds, below PREFIX (DESTDIR stages
# it), for example make install PREFIX=$$HOME/.local.
PREFIX ?= /usr/local
.PHONY: install
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The install menu on a delivery medium, not in the system: laid out in $(MEDIA) with the
# sample delivery's INI file and folders beside the program, and the notes on it from
# the README.
MEDIA ?= $(BUILD)/media
.PHONY: media
media: build
	@rm -rf $(MEDIA) && mkdir -p $(MEDIA)
	@cp -R launcher/sample/. $(MEDIA)/
	@cp $(BUILD)/bin/Lumivane $(MEDIA)/Lumivane
	@awk '/^## /{p = /^## The install menu/} p' README.md > $(MEDIA)/README.md
	@echo "medium laid out in $(MEDIA)"

# The sources as .clang-format wants them; format-check fails on any file that is not.
format: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD)
