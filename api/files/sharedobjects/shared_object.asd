// sprax.net.SharedObject: a named set of properties kept in a local file
// between runs of the application. The native half is
// zemplar::SharedObjectObject and zemplar::SharedObjectClass
// (shared_object_object.h) over the engine record of
// api/files/sharedobjects/shared_object.h; the methods below without a
// marker are compiled (shared_object_compiled.cpp) and reach the record
// through invoke with the operation codes of SharedObjectObject. NetConnection is not declared yet, so connect takes any
// object.

package sprax.net {

import sprax.events.EventDispatcher;

[native(cls="SharedObjectClass", instance="SharedObjectObject")]
public class SharedObject extends EventDispatcher {
    public function SharedObject();

    [native] public static function getLocal(name:String, localPath:String = null, secure:Boolean = false):SharedObject;
    [native] public static function getRemote(name:String, remotePath:String = null, persistence:Object = false, secure:Boolean = false):SharedObject;
    [native] public static function deleteAll(url:String):int;
    [native] public static function getDiskUsage(url:String):int;
    [native] public static function get defaultObjectEncoding():uint;
    [native] public static function set defaultObjectEncoding(version:uint):void;

    [native] public function get data():Object;
    [native] public function get objectEncoding():uint;
    [native] public function set objectEncoding(version:uint):void;
    [native] public function get client():Object;
    [native] public function set client(object:Object):void;
    [native] public function setDirty(propertyName:String):void;
    [native] private function invoke(index:uint, ...args):*;
    [native] private function invokeWithArgsArray(index:uint, args:Array):*;

    public function connect(myConnection:Object, params:String = null):void;
    public function close():void;
    public function flush(minDiskSpace:int = 0):String;
    public function get size():uint;
    public function set fps(updatesPerSecond:Number):void;
    public function send(...rest):void;
    public function clear():void;
    public function setProperty(propertyName:String, value:Object = null):void;
}

}
