# The two commands of the README:
#   make run    build the board and start it in ./board with its telnet modem on 127.0.0.1:2323
#   make test   build everything and run every test
# BUILD picks the build folder; SANITIZE=1 builds with AddressSanitizer and UBSan.
BUILD    ?= build
SANITIZE ?= 0
JOBS     ?= $(shell nproc)
BOARD    ?= board

.PHONY: all run test bench clean

all:
	cmake -S . -B $(BUILD) -G Ninja -DQF_SANITIZE=$(if $(filter 1,$(SANITIZE)),ON,OFF) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: all
	scripts/prepare-board.sh $(BUILD) $(BOARD)
	cd $(BOARD) && exec $(abspath $(BUILD))/qfbbs $(ARGS)

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: all
	cmake --build $(BUILD) --target bench

clean:
	rm -rf $(BUILD)
