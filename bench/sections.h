// The benchmark's sections, each printing its table.
#pragma once

namespace bench {

void EchoLatency();          // echo: the door beside a plain echo on each channel
void AttachedEchoLatency();  // echo, attach: stdio with the sysop on --attach
void PeersLatency();         // echo, peers: the door beside tmux and BSD talk
void PacedEchoLatency();     // paced: echo's channels and attach, keys as people type
void CallsPerKey();          // calls
void PagesPerKey();          // pages: the memory each echoed key touches
void PasteCosts();           // paste
void PeakRss();              // rss
void IdleCpu();              // idle

}  // namespace bench
