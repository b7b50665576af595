// sprax.display.Loader and LoaderInfo. Their natives are members of
// zemplar::LoaderObject (loader_object.h) and zemplar::LoaderInfoObject
// (loader_info_object.h); the compiled halves are loader_compiled.cpp.

package sprax.display {

import sprax.events.EventDispatcher;
import sprax.events.Event;
import sprax.events.UncaughtErrorEvents;
import sprax.net.URLRequest;
import sprax.system.ApplicationDomain;
import sprax.system.LoaderContext;
import sprax.system.SecurityDomain;
import sprax.utils.ByteArray;

[native(cls="LoaderInfoClass", instance="LoaderInfoObject")]
public class LoaderInfo extends EventDispatcher {
    public function LoaderInfo();

    [native] public static function getLoaderInfoByDefinition(object:Object):LoaderInfo;
    [native] public function get loaderURL():String;
    [native] public function get url():String;
    [native] public function get isURLInaccessible():Boolean;
    [native] public function get bytesLoaded():uint;
    [native] public function get bytesTotal():uint;
    [native] public function get applicationDomain():ApplicationDomain;
    [native] public function get swfVersion():uint;
    [native] public function get actionScriptVersion():uint;
    [native] public function get frameRate():Number;
    [native] public function get width():int;
    [native] public function get height():int;
    [native] public function get contentType():String;
    [native] public function get sharedEvents():EventDispatcher;
    [native] public function get sameDomain():Boolean;
    [native] public function get childAllowsParent():Boolean;
    [native] public function get parentAllowsChild():Boolean;
    [native] public function get loader():Loader;
    [native] public function get content():DisplayObject;
    [native] public function get bytes():ByteArray;
    [native] public function get parentSandboxBridge():Object;
    [native] public function set parentSandboxBridge(door:Object):void;
    [native] public function get childSandboxBridge():Object;
    [native] public function set childSandboxBridge(door:Object):void;
    [native] private function _getArgs():Object;
    [native] private function _getUncaughtErrorEvents():UncaughtErrorEvents;
    [native] private function _setUncaughtErrorEvents(value:UncaughtErrorEvents):void;

    public function get parameters():Object;
    override public function dispatchEvent(event:Event):Boolean;
    public function get uncaughtErrorEvents():UncaughtErrorEvents;
}

[native(cls="LoaderClass", instance="LoaderObject")]
public class Loader extends DisplayObjectContainer {
    public function Loader();

    [native] public function get content():DisplayObject;
    [native] public function get contentLoaderInfo():LoaderInfo;
    [native] public function close():void;
    [native] private function _load(request:URLRequest, checkPolicyFile:Boolean, applicationDomain:ApplicationDomain,
                                    securityDomain:SecurityDomain, deblockingFilter:Number):void;
    [native] private function _loadBytes(bytes:ByteArray, checkPolicyFile:Boolean,
                                         applicationDomain:ApplicationDomain, securityDomain:SecurityDomain,
                                         deblockingFilter:Number, allowLoadBytesCodeExecution:Boolean):void;
    [native] private function _unload(stopExecution:Boolean, gc:Boolean):void;
    [native] private function _getUncaughtErrorEvents():UncaughtErrorEvents;
    [native] private function _setUncaughtErrorEvents(value:UncaughtErrorEvents):void;
    [native] private function _getJPEGLoaderContextdeblockingfilter(context:Object):Number;

    public function load(request:URLRequest, context:LoaderContext = null):void;
    public function loadBytes(bytes:ByteArray, context:LoaderContext = null):void;
    private function _buildLoaderContext(context:LoaderContext):LoaderContext;
    public function unload():void;
    public function unloadAndStop(gc:Boolean = true):void;
    override public function addChild(child:DisplayObject):DisplayObject;
    override public function addChildAt(child:DisplayObject, index:int):DisplayObject;
    override public function removeChild(child:DisplayObject):DisplayObject;
    override public function removeChildAt(index:int):DisplayObject;
    override public function setChildIndex(child:DisplayObject, index:int):void;
    public function get uncaughtErrorEvents():UncaughtErrorEvents;
}

}
