// Replaced as the memory manager's files arrive.
