# The two commands of the README:
#   make run    install what is missing, build the board and its doors, start it in ./board
#               with its telnet modem on 127.0.0.1:2323, its web page on http://127.0.0.1:8023/
#               and its SSH line on 127.0.0.1:2222
#   make test   install what is missing, build everything and run every test
# BUILD picks the build folder; SANITIZE=1 builds with AddressSanitizer and UBSan.
# make install PREFIX=/usr/local DESTDIR=... installs the board (see README).
BUILD    ?= build
SANITIZE ?= 0
JOBS     ?= $(shell nproc)
BOARD    ?= board
PREFIX   ?= /usr/local
# Where make run serves the callers' web page (WEB= turns it off).
# Where make run takes telnet callers.
LISTEN   ?= 127.0.0.1:2323
WEB      ?= 127.0.0.1:8023
# Where make run takes SSH callers (SSH= turns it off).
SSH      ?= 127.0.0.1:2222

.PHONY: all configure board run test bench install clean

configure:
	cmake -S . -B $(BUILD) -G Ninja -DQF_SANITIZE=$(if $(filter 1,$(SANITIZE)),ON,OFF) \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the board and what it runs: no tests, no benchmarks.
board: configure
	cmake --build $(BUILD) -j $(JOBS) --target board

# The board's exit code 2 is its normal end (F1, Close BBS): nothing to report.
run:
	scripts/install-deps.sh run
	$(MAKE) --no-print-directory board
	scripts/prepare-board.sh $(BUILD) $(BOARD)
	@echo "Telnet callers: telnet $(firstword $(subst :, ,$(LISTEN))) $(lastword $(subst :, ,$(LISTEN)))"
	@$(if $(WEB),echo "Web callers: http://$(WEB)/",true)
	@$(if $(SSH),echo "SSH callers: ssh -p $(lastword $(subst :, ,$(SSH))) new@$(firstword $(subst :, ,$(SSH)))",true)
	cd $(BOARD) || exit 1; $(abspath $(BUILD))/qfbbs --listen=$(LISTEN) $(if $(WEB),--web=$(WEB)) $(if $(SSH),--ssh=$(SSH)) $(ARGS); rc=$$?; \
	  if [ $$rc -eq 2 ]; then echo "The board has ended."; else exit $$rc; fi

test:
	scripts/install-deps.sh test
	$(MAKE) --no-print-directory all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: all
	cmake --build $(BUILD) --target bench

# Installs what `make board` built (run that first as yourself; install as root).
install:
	@test -f $(BUILD)/cmake_install.cmake || { echo "make install: build the board first: make board" >&2; exit 1; }
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
