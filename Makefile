# Thin wrapper around CMake: `make`, `make demo`, `make test`, `make install PREFIX=...`
# (DESTDIR=... for packagers), `make uninstall`, `make package` (a .deb in build/).
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all demo test install uninstall package clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

demo: all
	@echo "== zelno examples/demo.html: the repaired page (standard output)"
	@$(BUILD)/zelno examples/demo.html 2>$(BUILD)/demo-report.txt; status=$$?; \
	  echo "== the report (standard error)"; cat $(BUILD)/demo-report.txt; \
	  echo "== exit status $$status (0: clean, 1: warnings, 2: errors)"; \
	  [ $$status -le 2 ]
	@echo "== gapline: a tab and mixed line ends, shown with od"
	@printf 'a\tb\r\nc\rd\n' | $(BUILD)/gapline -lf | od -c

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@python3 tests/skipped.py $(BUILD)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# Removes every file the last `make install` wrote (listed in $(BUILD)/install_manifest.txt);
# give it the same DESTDIR as the install.
uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P cmake/uninstall.cmake

package: all
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
