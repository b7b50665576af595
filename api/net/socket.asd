// sprax.net.Socket, XMLSocket and SecureSocket. Socket's natives are members
// of zemplar::SocketObject (socket_object.h), its connection a platform TCP
// socket; the compiled halves (socket_compiled.cpp) are the connection
// time-out of Socket, the whole of XMLSocket (a message layer over an
// internal Socket) and SecureSocket's constants and certificate-status
// names. No TLS socket is offered to scripts here: creating a SecureSocket
// throws.

package sprax.net {

import sprax.events.Event;
import sprax.events.EventDispatcher;
import sprax.events.ProgressEvent;
import sprax.events.SecurityErrorEvent;
import sprax.events.TimerEvent;
import sprax.utils.ByteArray;
import sprax.utils.IDataInput;
import sprax.utils.IDataOutput;
import sprax.utils.Timer;

[native(cls="SocketClass", instance="SocketObject")]
public class Socket extends EventDispatcher implements IDataInput, IDataOutput {
    public static const MIN_TIMEOUT:* = 250;

    private var _timeout:uint;
    private var _timeoutTimer:Timer;
    private var _timeoutEvent:SecurityErrorEvent;

    public function Socket(host:String = null, port:int = 0);
    private function _init():void;
    public function connect(host:String, port:int):void;
    [recipe(get=_timeout)] public function get timeout():uint;
    public function set timeout(value:uint):void;
    private function onTimeout(event:TimerEvent):void;
    public function close():void;

    [native] private function internalConnect(host:String, port:int):void;
    [native] private function internalGetSecurityErrorMessage(host:String, port:int):String;
    [native] private function didFailureOccur():Boolean;
    [native] private function wasCalledByAppContent(version:String):Boolean;
    [native] private function OnError():void;
    [native] private function internalClose():void;
    [native] public function flush():void;
    [native] public function get connected():Boolean;
    [native] public function get bytesAvailable():uint;
    [native] public function get endian():String;
    [native] public function set endian(type:String):void;
    [native] public function get objectEncoding():uint;
    [native] public function set objectEncoding(version:uint):void;
    [native] public function get localAddress():String;
    [native] public function get localPort():int;
    [native] public function get remoteAddress():String;
    [native] public function get remotePort():int;

    [native] public function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    [native] public function readBoolean():Boolean;
    [native] public function readByte():int;
    [native] public function readUnsignedByte():uint;
    [native] public function readShort():int;
    [native] public function readUnsignedShort():uint;
    [native] public function readInt():int;
    [native] public function readUnsignedInt():uint;
    [native] public function readFloat():Number;
    [native] public function readDouble():Number;
    [native] public function readMultiByte(length:uint, charSet:String):String;
    [native] public function readUTF():String;
    [native] public function readUTFBytes(length:uint):String;
    [native] public function readObject():*;

    [native] public function writeBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    [native] public function writeBoolean(value:Boolean):void;
    [native] public function writeByte(value:int):void;
    [native] public function writeShort(value:int):void;
    [native] public function writeInt(value:int):void;
    [native] public function writeUnsignedInt(value:uint):void;
    [native] public function writeFloat(value:Number):void;
    [native] public function writeDouble(value:Number):void;
    [native] public function writeMultiByte(value:String, charSet:String):void;
    [native] public function writeUTF(value:String):void;
    [native] public function writeUTFBytes(value:String):void;
    [native] public function writeObject(object:*):void;
}

// Messages are runs of bytes ended by a zero byte, decoded as UTF-8.
[native(cls="XMLSocketClass", instance="XMLSocketObject")]
public class XMLSocket extends EventDispatcher {
    private var _bytesInPacket:uint;
    private var _internalSocket:Socket;
    private var _rcvBuffer:ByteArray;

    public function XMLSocket(host:String = null, port:int = 0);
    private function reflectEvent(event:Event):void;
    private function scanAndSendEvent(event:ProgressEvent):void;
    public function connect(host:String, port:int):void;
    public function send(object:*):void;
    public function get timeout():int;
    public function set timeout(value:int):void;
    public function close():void;
    public function get connected():Boolean;
}

[native(cls="SecureSocketClass", instance="SecureSocketObject")]
public class SecureSocket extends Socket {
    public static const SSL_OK:uint = 0;
    public static const SSL_NOT_AVAILABLE:uint = 1;
    public static const SSL_NO_CONNECTION:uint = 2;
    public static const SSL_HANDSHAKE_FAILED:uint = 3;
    public static const SSL_API_FAILURE:uint = 4;
    public static const SSL_CERT_EXPIRED:uint = 5;
    public static const SSL_CERT_PRINCIPAL_MISMATCH:uint = 6;
    public static const SSL_CERT_UNTRUSTED_SIGNERS:uint = 7;
    public static const SSL_CERT_REVOKED:uint = 8;
    public static const SSL_CERT_INVALID:uint = 9;
    public static const SSL_CERT_INVALID_CHAIN:uint = 10;
    public static const SSL_CERT_NOT_YET_VALID:uint = 11;
    public static const SSL_CERT_UNTRUSTED_CERTIFICATE:uint = 12;
    public static const SSL_CERT_API_ERROR:uint = 13;

    [native] public static function get isSupported():Boolean;
    public function SecureSocket();
    override public function connect(host:String, port:int):void;
    public function get serverCertificateStatus():String;
    private function connectionResultToCertStatus(code:uint):String;
    [native] private function getConnectionResultSet():Boolean;
    [native] private function getConnectionResult():uint;
}

}
