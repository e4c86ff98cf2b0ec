/* broken_enet.c: a library under ENet's name that has none of its calls, as a damaged
   installation would have it. */
int kavix_broken_enet;
