# Set-up commands: each installs what is missing, builds, then does its job.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build test run demo bench format format-check clean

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

# The sources as .clang-format wants them; format-check fails on any file that is not.
format: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD)
