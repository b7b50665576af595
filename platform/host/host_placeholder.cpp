// Replaced as the host layer's files arrive.
