#!/usr/bin/perl
# A SOCKS 4 and 4A proxy for the client tests, on IO::Socket::Socks: listens
# on 127.0.0.1, resolves a 4A client's host name itself, connects only to
# loopback addresses and relays bytes both ways, one client at a time.
# Usage: peer_socks4a.pl PORT
use strict;
use warnings;
use IO::Socket::Socks qw(:constants $SOCKS_ERROR);
use IO::Socket::INET;
use IO::Select;
use Socket qw(inet_aton inet_ntoa);

# Accepted clients do not inherit the listener's Resolve setting.
$IO::Socket::Socks::SOCKS4_RESOLVE = 1;

my $port = shift or die "usage: peer_socks4a.pl PORT\n";
my $server = IO::Socket::Socks->new(
  ProxyAddr    => '127.0.0.1',
  ProxyPort    => $port,
  Listen       => 5,
  SocksVersion => 4,
  Resolve      => 1,
  ReuseAddr    => 1,
) or die "cannot listen: $SOCKS_ERROR\n";
$| = 1;
print "listening on 127.0.0.1:$port\n";

while (1) {
  my $client = $server->accept() or next;
  my ($command, $host, $destination) = @{ $client->command() };
  my $packed = inet_aton($host);
  my $address = $packed ? inet_ntoa($packed) : '';
  print "request for $host:$destination ($address)\n";
  my $target;
  if ($command == CMD_CONNECT && $address =~ /^127\./) {
    $target = IO::Socket::INET->new(PeerAddr => $address, PeerPort => $destination, Proto => 'tcp', Timeout => 5);
  }
  unless ($target) {
    $client->command_reply(REQUEST_FAILED, $host, $destination);
    close $client;
    next;
  }
  $client->command_reply(REQUEST_GRANTED, $target->sockhost, $target->sockport);
  relay($client, $target);
}

sub relay {
  my ($one, $other) = @_;
  my $select = IO::Select->new($one, $other);
  RELAY: while (1) {
    for my $from ($select->can_read(30)) {
      my $to = $from == $one ? $other : $one;
      my $count = sysread($from, my $bytes, 65536);
      last RELAY unless $count;
      defined(syswrite($to, $bytes)) or last RELAY;
    }
  }
  close $one;
  close $other;
}
