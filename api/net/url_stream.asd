// sprax.net.URLStream: the raw bytes of a URL, read as they arrive. Its
// natives are members of zemplar::URLStreamObject (url_stream_object.h),
// its load a zemplar::DataURLStream (data_url_stream.h).

package sprax.net {

import sprax.events.EventDispatcher;
import sprax.utils.ByteArray;
import sprax.utils.IDataInput;

[native(cls="URLStreamClass", instance="URLStreamObject")]
public class URLStream extends EventDispatcher implements IDataInput {
    public function URLStream();

    [native] public function load(request:URLRequest):void;
    [native] public function close():void;
    [native] public function get connected():Boolean;
    [native] public function get bytesAvailable():uint;
    [native] public function get objectEncoding():uint;
    [native] public function set objectEncoding(version:uint):void;
    [native] public function get endian():String;
    [native] public function set endian(type:String):void;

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
}

}
