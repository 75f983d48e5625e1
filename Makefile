# Set-up commands: each installs what is missing, builds, then does its job.
BUILD ?= build
JOBS ?= $(shell nproc)
# Warnings as errors: WERROR=1 (CI=true sets it), WERROR=0 turns it off again; unset, the
# build folder keeps what it had.
ifeq ($(CI),true)
WERROR ?= 1
endif
ifeq ($(WERROR),1)
CONFIG_ARGS += -DPELMORA_WERROR=ON
else ifeq ($(WERROR),0)
CONFIG_ARGS += -DPELMORA_WERROR=OFF
endif

.PHONY: all deps build test run demo bench format format-check clean deb

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@# A folder configured before (by hand, with any generator) keeps its generator.
	@if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) $(CONFIG_ARGS) >/dev/null; \
	else cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIG_ARGS) >/dev/null; fi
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
	  -DPELMORA_PACKAGING=ON -DPELMORA_BENCH=OFF \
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

# --- Checks a developer runs by hand (CI does not): sanitizers, fuzzing, clang-tidy ---
# Each has a build folder of its own (CMakePresets.json) so it never disturbs $(BUILD).
.PHONY: asan tsan fuzz tidy
SANITIZER_OPTIONS = $(CURDIR)/scripts/sanitizers
# The suites that run the receive thread, the serial layer, the firmware update and the
# flasher: the ones with more than one thread.
TSAN_TESTS ?= ^(terminal\.(link|linkobject|download|mainwindow|board|comsetup|flash.*)|platform\.serialdevice|boardsim\..*)$$
asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	cd build-asan && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
	  LSAN_OPTIONS=suppressions=$(SANITIZER_OPTIONS)/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=suppressions=$(SANITIZER_OPTIONS)/ubsan.supp:print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	cd build-tsan && QT_QPA_PLATFORM=offscreen \
	  TSAN_OPTIONS=suppressions=$(SANITIZER_OPTIONS)/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -R '$(TSAN_TESTS)'

# make fuzz SECONDS=600: every libFuzzer target for that long, half the cores at once.
SECONDS ?= 60
fuzz: deps
	@scripts/install-deps.sh packages-check.txt
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	scripts/fuzz.sh build-fuzz $(SECONDS)

# clang-tidy (.clang-tidy) over every source of the tree, from $(BUILD)'s compile commands.
tidy: build
	@scripts/install-deps.sh packages-check.txt
	scripts/tidy.sh $(BUILD)
# --- end of the hand-run checks ---
