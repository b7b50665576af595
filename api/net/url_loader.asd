// sprax.net.URLLoader: a whole URL loaded as text, bytes or variables. It is
// compiled (url_loader_compiled.cpp) over one internal URLStream whose
// events it forwards; its native type only holds the slots.

package sprax.net {

import sprax.events.Event;
import sprax.events.EventDispatcher;
import sprax.events.ProgressEvent;

[native(cls="URLLoaderClass", instance="URLLoaderObject")]
public class URLLoader extends EventDispatcher {
    public var data:*;
    public var dataFormat:String = "text";
    var stream:URLStream;
    public var bytesLoaded:uint = 0;
    public var bytesTotal:uint = 0;

    public function URLLoader(request:URLRequest = null);
    override public function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                                              priority:int = 0, useWeakReference:Boolean = false):void;
    public function load(request:URLRequest):void;
    public function close():void;
    function redirectEvent(event:Event):void;
    function onProgress(event:ProgressEvent):void;
    function onComplete(event:Event):void;
}

}
