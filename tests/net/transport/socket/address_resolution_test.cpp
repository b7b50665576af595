// Tests of the getaddrinfo-based lookups (numeric texts only: no test asks a
// name service).
#include "net/transport/socket/address_resolution.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace {

TEST(AddressResolutionTest, ResolvesHostTexts) {
  addrinfo* list = nullptr;
  ASSERT_EQ(resolveHostAddress("[::1]", 843, AI_NUMERICHOST, &list, true), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ai_family, AF_INET6);
  EXPECT_EQ(list->ai_socktype, SOCK_STREAM);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in6*>(list->ai_addr)->sin6_port), 843);
  freeaddrinfo(list);

  ASSERT_EQ(resolveHostAddress("127.0.0.1", 53, AI_NUMERICHOST, &list, false), 0);
  EXPECT_EQ(list->ai_family, AF_INET);
  EXPECT_EQ(list->ai_socktype, SOCK_DGRAM);
  EXPECT_EQ(list->ai_protocol, IPPROTO_UDP);
  freeaddrinfo(list);

  list = reinterpret_cast<addrinfo*>(&list);  // overwritten even on failure
  EXPECT_EQ(resolveHostAddress("[::1", 80, AI_NUMERICHOST, &list, true), EAI_FAIL);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(resolveHostAddress("[", 80, AI_NUMERICHOST, &list, true), EAI_FAIL);
  EXPECT_EQ(resolveHostAddress("::1", 80, AI_NUMERICHOST, nullptr, true), EAI_FAIL);
  EXPECT_NE(resolveHostAddress("not.a.number", 80, AI_NUMERICHOST, &list, true), 0);
  EXPECT_EQ(list, nullptr);
}

TEST(AddressResolutionTest, AddressInfoListOwnsItsList) {
  AddressInfoList holder;
  EXPECT_EQ(holder.head(), nullptr);
  addrinfo* head = holder.resolve("::", 0, AI_NUMERICHOST, AF_UNSPEC, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->ai_family, AF_INET6);
  // A second resolve frees the first list (the leak checker of the asan
  // build watches this).
  head = holder.resolve("0.0.0.0", 4000, AI_NUMERICHOST, AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->ai_family, AF_INET);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(head->ai_addr)->sin_port), 4000);
  EXPECT_EQ(holder.resolve("localhost", 80, AI_NUMERICHOST, AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP), nullptr);
  EXPECT_EQ(holder.head(), nullptr);
  // No host with the passive flag: the wildcard.
  head = holder.resolve(nullptr, 80, AI_NUMERICHOST, AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(reinterpret_cast<sockaddr_in*>(head->ai_addr)->sin_addr.s_addr, htonl(INADDR_ANY));
}

}  // namespace
