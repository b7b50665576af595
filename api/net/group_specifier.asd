// sprax.net.GroupSpecifier: builds the "G:" text that names a peer-to-peer
// group and carries its options. Every option is held already encoded as
// lower-case hexadecimal option records (an empty string is an absent
// option), so the texts are plain concatenations. The members are compiled
// (group_specifier_compiled.cpp) over the record encoders of
// group_specifier_text.h; the two natives, random text and SHA-256 digests,
// are zemplar::GroupspecClass's (groups/groupspec_object.h).

package sprax.net {

import sprax.utils.ByteArray;

[native(cls="GroupspecClass", instance="GroupspecObject")]
public class GroupSpecifier {
    private var m_routing:String;
    private var m_multicast:String;
    private var m_objectReplication:String;
    private var m_posting:String;
    private var m_publishAuthHash:String;
    private var m_postingAuthHash:String;
    private var m_ipMulticastAddresses:String;
    private var m_bootstrapPeers:String;
    private var m_openServerChannel:String;
    private var m_disablePeerToPeer:String;
    private var m_tag:String;
    private var m_unique:String;
    private var m_publishAuth:String;
    private var m_postingAuth:String;
    private var m_ipMulticastMemberUpdates:String;

    public function GroupSpecifier(name:String);

    public function makeUnique():void;
    public function get routingEnabled():Boolean;
    public function set routingEnabled(enabled:Boolean):void;
    public function get multicastEnabled():Boolean;
    public function set multicastEnabled(enabled:Boolean):void;
    public function get objectReplicationEnabled():Boolean;
    public function set objectReplicationEnabled(enabled:Boolean):void;
    public function get postingEnabled():Boolean;
    public function set postingEnabled(enabled:Boolean):void;
    public function get serverChannelEnabled():Boolean;
    public function set serverChannelEnabled(enabled:Boolean):void;
    public function get peerToPeerDisabled():Boolean;
    public function set peerToPeerDisabled(disable:Boolean):void;
    public function get ipMulticastMemberUpdatesEnabled():Boolean;
    public function set ipMulticastMemberUpdatesEnabled(enabled:Boolean):void;
    public function setPublishPassword(password:String = null, salt:String = null):void;
    public function setPostingPassword(password:String = null, salt:String = null):void;
    public function addBootstrapPeer(peerID:String):void;
    public function addIPMulticastAddress(address:String, port:* = null, source:String = null):void;
    public function groupspecWithoutAuthorizations():String;
    public function authorizations():String;
    public function groupspecWithAuthorizations():String;
    public function toString():String;

    private function clearIPMulticastAddresses():void;
    private function clearBootstrapPeers():void;
    private function groupspecExtras():String;

    public static function encodePostingAuthorization(password:String):String;
    public static function encodePublishAuthorization(password:String):String;
    public static function encodeIPMulticastAddressSpec(address:String, port:* = null, source:String = null):String;
    public static function encodeBootstrapPeerIDSpec(peerID:String):String;

    private static function hexByte(b:Number):String;
    private static function vlu(n:uint):String;
    private static function toOption(type:uint, hex:String):String;
    private static function stringToBytes(s:String):ByteArray;
    private static function byteArrayToHex(bytes:ByteArray):String;
    private static function SHA256(bytes:ByteArray):String;
    private static function SaltedSHA256(salt:String, bytes:ByteArray):String;
    private static function encodeIPMulticastAddress(address:String, port:*, source:String):String;
    private static function inet_ptohex4(address:String, port:*):String;
    private static function inet_ptohex6(address:String, port:*):String;

    // 2 x length lower-case hexadecimal digits of random bytes; null above
    // 32 bytes or when no random bytes can be drawn.
    [native] private static function GetCryptoRandomString(length:uint):String;
    // The 64 lower-case hexadecimal digits of the SHA-256 digest of the
    // whole array, whatever its position.
    [native] private static function calcSHA256Digest(data:ByteArray):String;
}

}
