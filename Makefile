# The two everyday commands: `make run` and `make test`. Everything else is a helper.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= -1
JOBS ?= $(shell nproc)
export CCACHE_DIR ?= $(HOME)/.cache/ccache
export CCACHE_MAXSIZE ?= 5G

.PHONY: run test build deps configure bench fuzz screenshots package windows clean

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/lodgera_app

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@scripts/run-bench $(BUILD)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLODGERA_FUZZ=ON -DLODGERA_UI=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	@scripts/run-fuzz build-fuzz $(FUZZ_SECONDS) $(FUZZ_RUNS)

screenshots: build
	@scripts/screenshots $(BUILD)

# The Debian packages, from the same build folder: only what they hold is built, then CPack
# writes lodgera_<version>_<arch>.deb and lodgera-sync-server_<version>_<arch>.deb into it.
# The folder stays a package build (updates offered as .deb) until configured with
# -DLODGERA_PACKAGE_BUILD=OFF.
package: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DLODGERA_PACKAGE_BUILD=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target lodgera_app app lodgera_assets lodgera-sync-server
	rm -f $(BUILD)/lodgera_*.deb $(BUILD)/lodgera-sync-server_*.deb $(BUILD)/*.ddeb
	cd $(BUILD) && cpack -G DEB

# The Windows host layer, cross-compiled with MinGW-w64 in its own folder: the Win32 pieces,
# the resource script (version block, icon, manifest), lodgera_app.exe and the small program
# that checks the layer (windows_host_check.exe, to run on Windows).
windows: deps
	cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
	cmake --build build-windows -j $(JOBS)

clean:
	rm -rf $(BUILD) build-fuzz build-windows
